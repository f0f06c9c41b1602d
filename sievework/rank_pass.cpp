#include "sievework/rank_order.h"

const PassForms<RankRun> kRankMinimumRuns = {rankMinimumRunReference, nullptr, SSE2_FORM(rankMinimumRunSse2),
                                             AVX2_FORM(rankMinimumRunAvx2)};
const PassForms<RankRun> kRankMaximumRuns = {rankMaximumRunReference, nullptr, SSE2_FORM(rankMaximumRunSse2),
                                             AVX2_FORM(rankMaximumRunAvx2)};
const PassForms<RankRun> kRankMiddleRuns = {rankMiddleRunReference, nullptr, SSE2_FORM(rankMiddleRunSse2),
                                            AVX2_FORM(rankMiddleRunAvx2)};

namespace {

RankRoutines rankRoutines(RankMethod method) {
    if (method == kRankMinimum) return RankRoutines{windowMinimum, chooseForm(kRankMinimumRuns)};
    if (method == kRankMaximum) return RankRoutines{windowMaximum, chooseForm(kRankMaximumRuns)};
    return RankRoutines{windowMiddle, chooseForm(kRankMiddleRuns)};
}

}  // namespace

void rankPass(RankMethod method, const PassRows& rows, const Progress& progress) {
    rankWalk(rows, rankRoutines(method), progress);
}
