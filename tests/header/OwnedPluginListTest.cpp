// PluginRegistry::OwnedPluginList as a C++ range, over lists that getPlugins
// filled through the import library: the walk follows `next` from the first
// element to the sentinel, and the standard algorithms work on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "PluginRegistry.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

using PluginRegistry::OwnedPluginList;
using Paths = std::vector<std::wstring>;

struct ListCase {
    // Used unchanged as the test name, so letters, digits and underscores are its limits.
    const char* name;
    Paths paths;  // in the stored order, which is not the order of their key names
};

// The three names are stored as Charlie, Alpha, Bravo, so a list sorted by name would put Alpha
// first and fail the order checks.
const ListCase kCases[] = {
    {"Empty", {}},
    {"One", {L"C:\\Plugins\\Only.dll"}},
    {"Three", {L"D:\\Tools\\Charlie.dll", L"C:\\Plugins\\Alpha.dll", L"E:\\Lange Pfade\\Bravo.dll"}},
};

// Takes the length from the node and does not look for a NUL.
std::wstring textOf(const PluginListNode& node) { return std::wstring(node.units, node.length); }

// The nodes as the C way walks them: from the sentinel's next along `next`.
std::vector<const PluginListNode*> nodesByNext(const OwnedPluginList& owned) {
    // Serves as the reference for the iterator tests, so it must not use the iterator itself. An
    // empty list has a sentinel whose next is the sentinel, and the loop then ends at once.
    std::vector<const PluginListNode*> nodes;
    const PluginListNode* sentinel = owned.get()->sentinel;
    for (const PluginListNode* node = sentinel->next; node != sentinel; node = node->next) nodes.push_back(node);
    return nodes;
}

// RegistryTest already supplies the gtest base class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second one.
class OwnedPluginListWalk : public RegistryTest, public ::testing::WithParamInterface<ListCase> {
protected:
    void SetUp() override {
        // The base set-up comes first, before the keys are created.
        RegistryTest::SetUp();
        createKey(kRoot);
        std::vector<std::wstring> order;
        for (const std::wstring& path : GetParam().paths) {
            // Keeps what follows the last backslash: "D:\Tools\Charlie.dll" gives
            // "plugin.Charlie.dll".
            const std::wstring name = L"plugin." + path.substr(path.rfind(L'\\') + 1);
            addPluginKey(name, path);
            order.push_back(name);
        }
        writeOrder(order);
        // Success is expected for the empty case too, with no nodes. A fatal failure in SetUp
        // keeps the test body from running on a list that was not filled.
        ASSERT_EQ(getPlugins(owned.get()), 1);
        ASSERT_EQ(nodesByNext(owned).size(), GetParam().paths.size());
    }

    const Paths& expected() const { return GetParam().paths; }

    // A fresh one belongs to each test, and the node pointers the tests collect point into its
    // list.
    OwnedPluginList owned;
};

TEST_P(OwnedPluginListWalk, RangeForVisitsEachElementOnceInOrder) {
    Paths walked;
    std::vector<const PluginListNode*> nodes;
    const OwnedPluginList& listed = owned;
    for (const PluginListNode& node : listed) {
        walked.push_back(textOf(node));
        // Collects addresses as well as text, so an iterator that handed out copies of the nodes
        // would fail the comparison below.
        nodes.push_back(&node);
    }
    EXPECT_EQ(walked, expected());
    EXPECT_EQ(nodes, nodesByNext(owned));
}

TEST_P(OwnedPluginListWalk, DistanceIsTheElementCount) {
    EXPECT_EQ(std::distance(owned.begin(), owned.end()), static_cast<std::ptrdiff_t>(expected().size()));
    EXPECT_EQ(owned.size(), expected().size());
    // Checks == and != separately, since each is an operator of its own and both must agree with
    // emptiness.
    EXPECT_EQ(owned.begin() == owned.end(), expected().empty());
    EXPECT_EQ(owned.begin() != owned.end(), !expected().empty());
}

TEST_P(OwnedPluginListWalk, EachStepMovesToTheNextNode) {
    const std::vector<const PluginListNode*> nodes = nodesByNext(owned);
    OwnedPluginList::const_iterator it = owned.begin();
    for (const PluginListNode* node : nodes) {
        // Stops the test before an iterator at the end is dereferenced.
        ASSERT_NE(it, owned.end());
        EXPECT_EQ(&*it, node);
        EXPECT_EQ(it.operator->(), node);
        EXPECT_EQ(it->length, node->length);
        // The old position must come back while the iterator itself moves on, so before still
        // yields this node.
        const OwnedPluginList::const_iterator before = it++;
        EXPECT_EQ(&*before, node);
        // Advancing a copy must return that same copy and land where the post-increment did; at
        // the last node both reach the end.
        OwnedPluginList::const_iterator again = before;
        EXPECT_EQ(&++again, &again);
        EXPECT_EQ(again, it);
    }
    EXPECT_EQ(it, owned.end());
}

TEST_P(OwnedPluginListWalk, CopiesWalkIndependently) {
    OwnedPluginList::const_iterator first = owned.begin();
    const OwnedPluginList::const_iterator kept = first;
    // The step count is zero for the empty list, where first is already the end.
    std::advance(first, static_cast<std::ptrdiff_t>(expected().size()));
    EXPECT_EQ(first, owned.end());
    EXPECT_EQ(kept, owned.begin());
    // Passing both ends makes a difference in length count as unequal, and comparing addresses
    // demands the same nodes, not just equal text.
    EXPECT_TRUE(std::equal(kept, owned.end(), owned.begin(), owned.end(),
                           [](const PluginListNode& a, const PluginListNode& b) { return &a == &b; }));
    // Default-made iterators must compare equal to each other, as the standard asks of forward
    // iterators.
    EXPECT_EQ(OwnedPluginList::const_iterator(), OwnedPluginList::const_iterator());
}

TEST_P(OwnedPluginListWalk, StandardAlgorithmsFindElements) {
    for (std::size_t index = 0; index < expected().size(); ++index) {
        const auto found = std::find_if(owned.begin(), owned.end(),
                                        [&](const PluginListNode& node) { return textOf(node) == expected()[index]; });
        // Must hold before the distance is taken, or a missing path would be reported as a
        // position at the end.
        ASSERT_NE(found, owned.end());
        EXPECT_EQ(std::distance(owned.begin(), found), static_cast<std::ptrdiff_t>(index));
    }
    // No listed path is empty, so the search has to run through to the end.
    EXPECT_EQ(std::find_if(owned.begin(), owned.end(), [](const PluginListNode& node) { return node.length == 0; }),
              owned.end());
    // Counts nodes with a NUL right after their text. It must equal the element count, so each
    // path can also be used as a C string.
    const auto lengths = std::count_if(owned.begin(), owned.end(),
                                       [](const PluginListNode& node) { return node.units[node.length] == L'\0'; });
    EXPECT_EQ(lengths, static_cast<std::ptrdiff_t>(expected().size()));
}

INSTANTIATE_TEST_SUITE_P(Lists, OwnedPluginListWalk, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

}  // namespace
