// Which form of a pass runs. Every pass with a faster form keeps its forms in one
// PassForms record and picks one of them once per call, here: the reference in a build
// configured with FILTERS_REFERENCE_PASSES, so that both can be run against the same
// golden results, and otherwise the fastest form the build has.
#pragma once

// One guard per instruction set: its forms are compiled only where the compiler
// targets it, and a build without it runs the plain forms.
#if defined(__SSE2__)
#define FILTERS_SSE2 1
#else
#define FILTERS_SSE2 0
#endif

// An SSE2 form's place in a PassForms record.
#if FILTERS_SSE2
#define SSE2_FORM(kernel) kernel
#else
#define SSE2_FORM(kernel) nullptr
#endif

// AVX2 forms are compiled, in files of their own, where the compiler can target AVX2
// (FILTERS_AVX2_FORMS); they run only on a processor that has it.
#if defined(FILTERS_AVX2_FORMS)
#define AVX2_FORM(kernel) kernel
#else
#define AVX2_FORM(kernel) nullptr
#endif

// The forms of one kernel, all of one signature. Only the reference is always there;
// the others are null where a kernel or the build has no such form.
template <typename Kernel>
struct PassForms {
    Kernel reference;
    Kernel faster;  // plain C++, faster by its way of counting
    Kernel sse2;
    Kernel avx2;
};

// Whether this processor, and the system's saving of its registers, run AVX2.
bool processorHasAvx2();

#ifdef FILTERS_REFERENCE_PASSES
constexpr bool kFasterPasses = false;
#else
constexpr bool kFasterPasses = true;
#endif

// Forms the build's baseline does not cover are checked against the processor first;
// every supported processor runs the SSE2 form.
template <typename Kernel>
Kernel chooseForm(const PassForms<Kernel>& forms) {
    if (!kFasterPasses) return forms.reference;
    if (forms.avx2 && processorHasAvx2()) return forms.avx2;
    if (forms.sse2) return forms.sse2;
    if (forms.faster) return forms.faster;
    return forms.reference;
}
