#pragma once
// Base of every test that runs code on the stand-in kernel. The kernel outlives whatever a
// derived fixture builds on it, and when the test ends everything still held (pool blocks,
// mappings, interrupts, devices, unfinished requests) and every fault recorded fails the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/kernel/kernel.h"

namespace kernel::testing {

class KernelTest : public ::testing::Test {
 protected:
  ~KernelTest() override { EXPECT_THAT(kernel_.Problems(), ::testing::IsEmpty()); }

  Kernel kernel_;
};

}  // namespace kernel::testing
