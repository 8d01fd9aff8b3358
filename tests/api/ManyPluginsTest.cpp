// Hundreds of plugins with long names: an order list far beyond the first read
// buffer, kept in order through registration, listing and unregistration.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/ListedPaths.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

class ManyPlugins : public RegistryTest {};

TEST_F(ManyPlugins, FourHundredLongNamesRegisterListAndUnregisterInOrder) {
    constexpr int kCount = 400;
    std::vector<std::wstring> expected;  // the order the registrations make
    for (int i = 0; i < kCount; ++i) {
        const std::wstring fileName = std::to_wstring(10000 + i) + std::wstring(180, L'l') + L".dll";
        const std::wstring path = L"D:\\Plugins\\" + fileName;
        // Alternate the front, the end and the middle.
        const int index = i % 3 == 0 ? 0 : i % 3 == 1 ? -1 : static_cast<int>(expected.size() / 2);
        ASSERT_EQ(dll().registPlugin(index, path.c_str()), 1) << i;
        const auto at = index < 0 ? expected.end() : expected.begin() + index;
        expected.insert(at, path);
    }
    const auto order = readRaw(kRoot, L"PluginsSeq");
    ASSERT_TRUE(order);
    EXPECT_GT(order->bytes.size(), 8192u * 2 * 8);
    EXPECT_EQ(dll().getPluginsCount(), kCount);

    const Listing listing = listPlugins();
    EXPECT_EQ(listing.result, 1);
    EXPECT_EQ(listing.paths, expected);

    // Unregister from the middle outwards; the rest keeps its order.
    std::vector<std::wstring> remaining = expected;
    while (!remaining.empty()) {
        const auto victim = remaining.begin() + remaining.size() / 2;
        ASSERT_EQ(dll().unRegistPlugin(victim->c_str()), 1);
        remaining.erase(victim);
        if (remaining.size() % 97 == 0) {
            EXPECT_EQ(listPlugins().paths, remaining);
        }
    }
    EXPECT_EQ(dll().getPluginsCount(), 0);
    EXPECT_EQ(readRaw(kRoot, L"PluginsSeq")->units(), std::wstring(L"\0", 1));
}

}  // namespace
