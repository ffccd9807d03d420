// How GoogleTest prints the fit's value types when an EXPECT_EQ on them fails: the structures
// in use, the summary's counts, best and starts, instead of the bytes of the whole value.
#pragma once

#include <cstddef>
#include <ostream>

#include "core/fit/DirectionalFit.h"
#include "core/fit/FitSummary.h"
#include "core/model/NestedModel.h"
#include "core/model/StructureType.h"

namespace kardel {

inline void PrintTo(const NestedModel& model, std::ostream* os)
{
    *os << "{";
    for (const Structure& s : model.used()) *os << " " << Info(s.type).name << " a " << s.a << " c " << s.c << ";";
    *os << " }";
}

inline void PrintTo(const DirectionalModel& model, std::ostream* os)
{
    *os << "{";
    for (const DirectionalStructure& s : model.used())
        *os << " " << Info(s.type).name << " a " << s.a[0] << ":" << s.a[1] << ":" << s.a[2] << " c " << s.c << ";";
    *os << " }";
}

inline void PrintTo(const FitSummary& summary, std::ostream* os)
{
    *os << "end " << static_cast<int>(summary.end) << ", best " << summary.bestError << " at lag "
        << summary.bestStartLag << ", model ";
    PrintTo(summary.bestModel, os);
    *os << ", starts " << summary.startsMade << " (" << summary.startsReused << " reused), evaluations "
        << summary.evaluations << " (" << summary.evaluationValuesReused << " values reused), parameters";
    for (std::size_t i = 0; i < 6; ++i) *os << " " << summary.bestParameters[i];
    *os << " ..., by start (lag end error evaluations reused):";
    for (const StartRecord& s : summary.starts)
        *os << " [" << s.lag << " " << static_cast<int>(s.end) << " " << s.error << " " << s.evaluations << " "
            << s.reused << "]";
}

inline void PrintTo(const DirectionalSummary& summary, std::ostream* os)
{
    PrintTo(summary.run, os);
    *os << "; joint model ";
    PrintTo(summary.bestModel, os);
    *os << ", errors " << summary.bestErrors.total << " (" << summary.bestErrors.perRole[0] << " "
        << summary.bestErrors.perRole[1] << " " << summary.bestErrors.perRole[2] << ")";
}

} // namespace kardel
