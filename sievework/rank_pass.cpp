#include "sievework/rank_order.h"

namespace {

template <RankMethod method>
constexpr PassForms<RankRun> rankRuns() {
    return {rankRunReference<method>, nullptr, SSE2_FORM(rankRunSse2<method>), AVX2_FORM(rankRunAvx2<method>)};
}

}  // namespace

const PassForms<RankRun> kRankMinimumRuns = rankRuns<kRankMinimum>();
const PassForms<RankRun> kRankMaximumRuns = rankRuns<kRankMaximum>();
const PassForms<RankRun> kRankMiddleRuns = rankRuns<kRankMiddle>();

namespace {

const PassForms<RankRun>& runsOf(RankMethod method) {
    if (method == kRankMinimum) return kRankMinimumRuns;
    if (method == kRankMaximum) return kRankMaximumRuns;
    return kRankMiddleRuns;
}

}  // namespace

void rankPass(RankMethod method, const PassRows& rows, const Progress& progress) {
    rankWalk(rows, RankRoutines{windowOf(method), chooseForm(runsOf(method))}, progress);
}
