#include "frame/kept_threads.h"

#include <atomic>
#include <chrono>
#include <thread>

#ifdef _WIN32
#include "win32_standin/windows_services.h"
#else
#include <dlfcn.h>
#include <link.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#endif

namespace {

// The pass on offer. Written by the thread that holds the kept threads before it opens
// the offer, and read by helpers only while it is open.
struct Offer {
    HelperWork work;
    void* pass;
    int32_t helpers;
    std::atomic<int32_t> seated;  // helper numbers handed out
};

// A helper looks at `open` only between raising and lowering `inside`, so once the offer
// is closed and `inside` has been seen at 0, no helper can still reach the offer.
struct KeptThreads {
    std::atomic<uint32_t> offers;  // offers made so far, raised under the lock
    std::atomic<bool> held;        // a pass holds the threads
    std::atomic<bool> open;
    std::atomic<int32_t> inside;
    int32_t threads;  // alive, counted under the lock
    Offer offer;
};

KeptThreads kept{{0}, {false}, {false}, {0}, 0, {}};

// Passes often come one after another (a host filtering frames, or a handler's two
// passes): a helper watches for the next one this long before it sleeps, which saves
// the slow wake-up of a sleeping thread.
constexpr std::chrono::microseconds kWatchForOffer{100};

bool offerMadeSince(uint32_t offersSeen) {
    return kept.offers.load() != offersSeen;
}

#ifdef _WIN32
// Exclusive over counting the threads and raising `offers`; sleepers hold it shared, so
// that all of them take it back at once when they wake.
SRWLOCK threadsLock = SRWLOCK_INIT;
CONDITION_VARIABLE offerMade = CONDITION_VARIABLE_INIT;

void lock() {
    AcquireSRWLockExclusive(&threadsLock);
}

void unlock() {
    ReleaseSRWLockExclusive(&threadsLock);
}

// False when the idle time passed without an offer.
bool sleepForOffer(uint32_t offersSeen) {
    AcquireSRWLockShared(&threadsLock);
    bool offered;
    while (!(offered = offerMadeSince(offersSeen))) {
        if (!SleepConditionVariableSRW(&offerMade, &threadsLock, kHelperIdleMilliseconds,
                                       CONDITION_VARIABLE_LOCKMODE_SHARED)) {
            offered = offerMadeSince(offersSeen);
            break;
        }
    }
    ReleaseSRWLockShared(&threadsLock);
    return offered;
}

void wakeSleepers() {
    WakeAllConditionVariable(&offerMade);
}
#else
// Over counting the threads and raising `offers`; sleepers wait on `offers` itself.
pthread_mutex_t threadsLock = PTHREAD_MUTEX_INITIALIZER;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word is 32 bits");

uint32_t* offersWord() {
    return reinterpret_cast<uint32_t*>(&kept.offers);
}

void lock() {
    pthread_mutex_lock(&threadsLock);
}

void unlock() {
    pthread_mutex_unlock(&threadsLock);
}

bool sleepForOffer(uint32_t offersSeen) {
    const timespec idle{kHelperIdleMilliseconds / 1000, (kHelperIdleMilliseconds % 1000) * 1000000L};
    while (!offerMadeSince(offersSeen)) {
        // Returns at once when `offers` has moved on since the check.
        if (syscall(SYS_futex, offersWord(), FUTEX_WAIT_PRIVATE, offersSeen, &idle, nullptr, 0) != 0 &&
            errno == ETIMEDOUT) {
            return offerMadeSince(offersSeen);
        }
    }
    return true;
}

void wakeSleepers() {
    syscall(SYS_futex, offersWord(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
#endif

bool watchForOffer(uint32_t offersSeen) {
    const auto until = std::chrono::steady_clock::now() + kWatchForOffer;
    do {
        for (int i = 0; i < 64; ++i) {
            if (offerMadeSince(offersSeen)) return true;
            __builtin_ia32_pause();
        }
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// Waits for an offer after the `*offersSeen`th; false when none came within the idle
// time, and the thread is then no longer counted.
bool awaitOffer(uint32_t* offersSeen) {
    bool offered = watchForOffer(*offersSeen) || sleepForOffer(*offersSeen);
    if (!offered) {
        lock();
        offered = offerMadeSince(*offersSeen);
        if (!offered) --kept.threads;
        unlock();
    }
    *offersSeen = kept.offers.load();
    return offered;
}

void helpWithOffer() {
    kept.inside.fetch_add(1);
    if (kept.open.load()) {
        const int32_t helper = kept.offer.seated.fetch_add(1) + 1;
        if (helper <= kept.offer.helpers) kept.offer.work(kept.offer.pass, helper);
    }
    kept.inside.fetch_sub(1);
}

// A new thread counts as having seen the offers made before it started, so that it
// takes the one its starter is about to make. The count is its thread argument.
void serveOffers(void* offersSeenAtStart) {
    uint32_t offersSeen = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(offersSeenAtStart));
    while (awaitOffer(&offersSeen)) helpWithOffer();
}

void* threadArgument(uint32_t offersSeen) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(offersSeen));
}

#ifdef _WIN32
// Each thread holds a reference to the library, taken before the thread starts, and
// drops it only as it ends, so that the library is unmapped after its last thread.
DWORD WINAPI keptThread(void* offersSeen) {
    serveOffers(offersSeen);
    HMODULE library = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&kept), &library);
    FreeLibraryAndExitThread(library, 0);
}

bool startThread(uint32_t offersSeen) {
    HMODULE library = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&kept), &library)) {
        return false;
    }
    const HANDLE thread = CreateThread(nullptr, 0, keptThread, threadArgument(offersSeen), 0, nullptr);
    if (!thread) {
        FreeLibrary(library);
        return false;
    }
    CloseHandle(thread);
    return true;
}

bool keepLibraryMapped() {
    return true;
}
#else
void* keptThread(void* offersSeen) {
    serveOffers(offersSeen);
    return nullptr;
}

bool startThread(uint32_t offersSeen) {
    pthread_attr_t detached;
    if (pthread_attr_init(&detached) != 0) return false;
    pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = pthread_create(&thread, &detached, keptThread, threadArgument(offersSeen)) == 0;
    pthread_attr_destroy(&detached);
    return started;
}

// A library with threads stays mapped for good: a host may dlclose it while they wait,
// and they may be running its code at any time until they leave. The program itself is
// never unmapped.
bool keepLibraryMapped() {
    static bool keptMapped = false;
    if (keptMapped) return true;
    Dl_info info;
    link_map* library = nullptr;
    if (!dladdr1(&kept, &info, reinterpret_cast<void**>(&library), RTLD_DL_LINKMAP) || !library) return false;
    keptMapped = library->l_name[0] == '\0' || dlopen(library->l_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    return keptMapped;
}
#endif

// Under the lock.
void startMissingThreads(int32_t helpers) {
    if (kept.threads >= helpers || !keepLibraryMapped()) return;
    const uint32_t offersSeen = kept.offers.load();
    while (kept.threads < helpers && startThread(offersSeen)) ++kept.threads;
}

}  // namespace

bool offerToHelpers(HelperWork work, void* pass, int32_t helpers) {
    if (helpers < 1 || kept.held.exchange(true)) return false;
    kept.offer.work = work;
    kept.offer.pass = pass;
    kept.offer.helpers = helpers;
    kept.offer.seated.store(0);
    lock();
    startMissingThreads(helpers);
    kept.open.store(true);
    kept.offers.fetch_add(1);
    unlock();
    wakeSleepers();
    return true;
}

void withdrawFromHelpers() {
    kept.open.store(false);
    while (kept.inside.load() != 0) std::this_thread::yield();
    kept.held.store(false);
}
