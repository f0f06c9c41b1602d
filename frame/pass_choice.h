// Which form of a pass runs: its faster form, or its reference in a build configured
// with FILTERS_REFERENCE_PASSES, so that both can be run against the same golden results.
#pragma once

#ifdef FILTERS_REFERENCE_PASSES
constexpr bool kFasterPasses = false;
#else
constexpr bool kFasterPasses = true;
#endif

template <typename Form>
constexpr const Form& choosePass(const Form& faster, const Form& reference) {
    return kFasterPasses ? faster : reference;
}
