#pragma once
// Bicubic and Lanczos-3 scaling, which only the devices run, checked on whichever back end is
// active against NumPy's computation of the same kernels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_filter_oracle.inc"
#include "mxlib/graphics/device_filter_pictures.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_filter.h"

namespace DeviceFilterTest {

// The case's picture filtered into a drawable graph of the result size: within one level of the
// kernels' result, and the picture itself when the size stays. `log` gives the layer's log.
template <typename Log>
void ScaleCaseCheck(const ScaleOracleCase& c, const Log& log) {
    SCOPED_TRACE(std::string(c.lanczos ? "lanczos " : "bicubic ") + std::to_string(c.sourceWidth) + "x" +
                 std::to_string(c.sourceHeight) + " to " + std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::vector<uint32_t> source(c.source, c.source + c.sourceWidth * c.sourceHeight);
    const std::vector<uint32_t> expected(c.expected, c.expected + c.width * c.height);
    const HANDLE_ID graph = GraphOf(source, c.sourceWidth, c.sourceHeight);
    const HANDLE_ID destination = ScreenGraphCreate(c.width, c.height, 1);
    ASSERT_GT(graph, 0);
    ASSERT_GT(destination, 0);
    ASSERT_EQ(Pixels(graph, c.sourceWidth, c.sourceHeight), source);
    ASSERT_EQ(GraphFilterToGraph(graph, destination, c.lanczos ? kFilterLanczos3 : kFilterBicubic, c.width, c.height),
              0)
        << log();
    const std::vector<uint32_t> result = Pixels(destination, c.width, c.height);
    std::string where;
    EXPECT_LE(Worst(result, expected, c.width, &where), 1) << where;
    if (c.width == c.sourceWidth && c.height == c.sourceHeight) {
        EXPECT_EQ(result, source);
    }
    EXPECT_EQ(GraphDelete(destination), 0);
    EXPECT_EQ(GraphDelete(graph), 0);
}

}  // namespace DeviceFilterTest
