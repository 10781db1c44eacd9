// EdgedCurveBuilder, declared with the other builders of its family in
// graph_builder.hpp.
#pragma once

#include <quarn/mesh/graph_builder.hpp>
