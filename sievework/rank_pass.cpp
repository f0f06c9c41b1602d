/*
 * Gathers each rank's routines into constant tables and starts the walk with the forms chosen from
 * them. rankPass looks up the method's table, and chooseForm then picks separately for border,
 * edge rows and interior.
 */
#include "sievework/rank_order.h"

namespace {

template <RankMethod method, int32_t rows>
constexpr PassForms<RankRun> rankRuns() {
    // The inner parentheses keep the comma between the template arguments from splitting the
    // macro's argument in two.
    return {rankRunReference<method, rows>, nullptr, SSE2_FORM((rankRunSse2<method, rows>)),
            AVX2_FORM((rankRunAvx2<method, rows>))};
}

template <RankMethod method>
constexpr RankForms rankForms(WindowRoutine fasterBorder) {
    return {{windowOf(method), fasterBorder, nullptr, nullptr},
            rankRuns<method, kEdgeRows>(),
            rankRuns<method, kFullRows>()};
}

}  // namespace

const RankForms kRankMinimumForms = rankForms<kRankMinimum>(nullptr);
const RankForms kRankMaximumForms = rankForms<kRankMaximum>(nullptr);
const RankForms kRankMiddleForms = rankForms<kRankMiddle>(windowMiddleByNetworks);

namespace {

const RankForms& formsOf(RankMethod method) {
    if (method == kRankMinimum) return kRankMinimumForms;
    if (method == kRankMaximum) return kRankMaximumForms;
    // Any value but minimum or maximum lands here, so unknown methods must be turned away earlier,
    // as rankOrderFilterHandler does.
    return kRankMiddleForms;
}

}  // namespace

void rankPass(RankMethod method, const PassRows& rows, const Progress& progress) {
    const RankForms& forms = formsOf(method);
    rankWalk(rows, RankRoutines{chooseForm(forms.border), chooseForm(forms.edgeRun), chooseForm(forms.interiorRun)},
             progress);
}
