// Nested variogram models: out-of-line entry points of the model formulas.
#include "core/model/VariogramModel.h"

#include "core/model/VariogramModelInline.h"

namespace kardel {

Extended RaiseToPower(Extended base, Extended exponent)
{
    return detail::RaiseToPowerInline(base, exponent);
}

double EvaluateModel(const StructureList& structures, std::int32_t count, double h)
{
    return detail::EvaluateModelInline(structures, count, h);
}

} // namespace kardel
