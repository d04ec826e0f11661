#include "draw/kernels.h"
#include "draw_fixtures.h"

#include <gtest/gtest.h>

namespace pointillo {
namespace {

// The level whose table a level's table starts from.
DrawLevel base_of(DrawLevel level) {
    return level == DrawLevel::kAvx2 ? DrawLevel::kSse2 : DrawLevel::kPortable;
}

// The portable form is always there; each level needs the one its table
// starts from (AVX2 the SSE2 one, SSE2 and NEON the portable one); x86-64
// and ARM64 forms never share a build; the default is the highest level
// there is, and asking again gives the same tables.
TEST(DrawForms, PortableAlwaysThereAndTheHighestIsTheDefault) {
    const DrawKernels* highest = nullptr;
    for (const DrawLevel level : test::kAllDrawLevels) {
        const DrawKernels* kernels = draw_kernels(level);
        if (kernels == nullptr) {
            continue;
        }
        EXPECT_NE(draw_kernels(base_of(level)), nullptr) << level << " without " << base_of(level);
        EXPECT_EQ(draw_kernels(level), kernels) << level << " built twice";
        highest = kernels;
    }
    EXPECT_FALSE(draw_kernels(DrawLevel::kSse2) != nullptr &&
                 draw_kernels(DrawLevel::kNeon) != nullptr);
    ASSERT_NE(draw_kernels(DrawLevel::kPortable), nullptr);
    EXPECT_EQ(&draw_kernels(), highest);
    EXPECT_EQ(draw_kernels(static_cast<DrawLevel>(7)), nullptr);
}

// Each processor's own form is there wherever its compiler builds it, so
// the drawing tests run it: SSE2 on x86-64, NEON on ARM64.
TEST(DrawForms, TheProcessorsOwnFormIsBuilt) {
    if (POINTILLO_TEST_PORTABLE_ONLY) {
        GTEST_SKIP() << "this build has the portable form alone";
    }
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_NE(draw_kernels(DrawLevel::kSse2), nullptr);
#elif defined(__aarch64__) && !defined(__ARM_BIG_ENDIAN)
    EXPECT_NE(draw_kernels(DrawLevel::kNeon), nullptr);
    EXPECT_EQ(&draw_kernels(), draw_kernels(DrawLevel::kNeon));
#else
    GTEST_SKIP() << "no form of this processor's own";
#endif
}

// POINTILLO_PORTABLE_ONLY builds the portable form and nothing else, so
// that build's tests and frames are the portable form's.
TEST(DrawForms, PortableOnlyBuildHasNoOtherForm) {
    if (!POINTILLO_TEST_PORTABLE_ONLY) {
        GTEST_SKIP() << "this build has every form its compiler can build";
    }
    EXPECT_EQ(draw_kernels(DrawLevel::kSse2), nullptr);
    EXPECT_EQ(draw_kernels(DrawLevel::kAvx2), nullptr);
    EXPECT_EQ(draw_kernels(DrawLevel::kNeon), nullptr);
    EXPECT_EQ(&draw_kernels(), draw_kernels(DrawLevel::kPortable));
}

} // namespace
} // namespace pointillo
