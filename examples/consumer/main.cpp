// fit-sample: fits a nugget and a spherical structure to an experimental variogram file with the
// Kardel core alone, as `kardel-fit FILE --models nugget,spherical` does, and prints the best
// objective value, the starts made and the fitted model in the file's units.
#include <cstdio>
#include <exception>

#include "core/data/Errors.h"
#include "core/fit/MultiStart.h"
#include "core/io/VariogramReader.h"
#include "core/model/StructureType.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fit-sample FILE\n");
        return 2;
    }
    try {
        kardel::VariogramData data;
        kardel::ReadInputBytes(kardel::ReadWholeFile(argv[1]), data);

        kardel::StructureTypeSet types{};
        types[kardel::Index(kardel::StructureType::Nugget)] = true;
        types[kardel::Index(kardel::StructureType::Spherical)] = true;
        kardel::FitCallback callback;  // no progress, no cancel
        const kardel::FitSummary summary =
            kardel::RunMultiStart(data.lags, kardel::StartPlan::Fixed(types), kardel::FitOptions{}, callback);
        if (!summary.hasResult()) {
            std::fprintf(stderr, "fit-sample: no start found a model\n");
            return 1;
        }

        std::printf("best_error %.17g\n", summary.bestError);
        std::printf("starts %d\n", static_cast<int>(summary.startsMade));
        for (const kardel::Structure& s : summary.bestModel.used()) {
            const kardel::StructureTypeInfo& info = kardel::Info(s.type);
            std::printf("%-12.*s c %.17g", static_cast<int>(info.name.size()), info.name.data(),
                        kardel::DenormaliseGamma(s.c, data.maxGamma()));
            if (info.parameterCount == 2) std::printf(" a %.17g", s.a);
            std::printf("\n");
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fit-sample: %s\n", e.what());
        return 1;
    }
}
