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

// The forms of one kernel, all of one signature. Only the reference is always there;
// the others are null where a kernel or the build has no such form.
template <typename Kernel>
struct PassForms {
    Kernel reference;
    Kernel faster;  // plain C++, faster by its way of counting
    Kernel sse2;
};

#ifdef FILTERS_REFERENCE_PASSES
constexpr bool kFasterPasses = false;
#else
constexpr bool kFasterPasses = true;
#endif

// A processor check for forms the build's baseline does not cover (AVX2 and later)
// belongs here, before the SSE2 form, which every supported processor runs.
template <typename Kernel>
Kernel chooseForm(const PassForms<Kernel>& forms) {
    if (!kFasterPasses) return forms.reference;
    if (forms.sse2) return forms.sse2;
    if (forms.faster) return forms.faster;
    return forms.reference;
}
