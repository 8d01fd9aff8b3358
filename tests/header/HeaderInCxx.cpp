// The public header as a C++ caller meets it: included first and alone, and
// the owner's iterator checked for what the standard library asks of a
// forward iterator, in every language standard the compile checks name.
#include <PluginRegistry.h>

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>
#if __cplusplus >= 202002L
#include <ranges>
#endif

namespace {

using PluginRegistry::OwnedPluginList;
using Iterator = OwnedPluginList::const_iterator;
using Traits = std::iterator_traits<Iterator>;

static_assert(std::is_same<Traits::iterator_category, std::forward_iterator_tag>::value, "a forward iterator");
static_assert(std::is_same<Traits::value_type, PluginListNode>::value, "over list nodes");
static_assert(std::is_same<Traits::reference, const PluginListNode &>::value, "yielding const nodes");
static_assert(std::is_same<Traits::pointer, const PluginListNode *>::value, "yielding const nodes");
static_assert(std::is_same<Traits::difference_type, std::ptrdiff_t>::value, "distance in elements");
static_assert(std::is_same<decltype(*std::declval<Iterator>()), const PluginListNode &>::value, "dereference");
static_assert(std::is_same<decltype(++std::declval<Iterator &>()), Iterator &>::value, "pre-increment");
static_assert(std::is_same<decltype(std::declval<Iterator &>()++), Iterator>::value, "post-increment");
static_assert(std::is_same<decltype(std::declval<const OwnedPluginList &>().begin()), Iterator>::value, "begin");
static_assert(std::is_same<decltype(std::declval<const OwnedPluginList &>().end()), Iterator>::value, "end");
static_assert(std::is_same<OwnedPluginList::iterator, Iterator>::value, "elements are read-only through the owner");
static_assert(std::is_nothrow_default_constructible<Iterator>::value, "default-constructible");
static_assert(std::is_trivially_copyable<Iterator>::value, "copied like a pointer");
// A conversion to a node pointer would let `begin() + 1` step through the heap.
static_assert(!std::is_convertible<Iterator, const PluginListNode *>::value, "no pointer in disguise");
static_assert(!std::is_constructible<Iterator, const PluginListNode *>::value, "made only by the owner");
static_assert(!std::is_copy_constructible<OwnedPluginList>::value, "the owner is not copied");
static_assert(!std::is_move_constructible<OwnedPluginList>::value, "the list points at the owner's sentinel");
#if __cplusplus >= 202002L
static_assert(std::forward_iterator<Iterator>);
static_assert(std::ranges::forward_range<const OwnedPluginList>);
static_assert(std::ranges::common_range<const OwnedPluginList>);
#endif

}  // namespace

std::ptrdiff_t listedAndWalked(OwnedPluginList &owned);

// Every declaration used once; the walk and the distance must agree.
std::ptrdiff_t listedAndWalked(OwnedPluginList &owned) {
    const int changes = registPlugin(-1, L"C:\\Plugins\\a.dll") + registPluginA(0, "C:\\Plugins\\b.dll");
    if (changes != 2 || getPlugins(owned.get()) != 1) return -1;
    const OwnedPluginList &listed = owned;
    std::ptrdiff_t walked = 0;
    for (const PluginListNode &node : listed) walked += node.units != nullptr ? 1 : 0;
    const bool inStep = walked == std::distance(listed.begin(), listed.end()) &&
                        static_cast<uint32_t>(walked) == listed.size();
    const int removals = unRegistPlugin(L"C:\\Plugins\\a.dll") + unRegistPluginA("C:\\Plugins\\b.dll");
    return inStep && removals == 2 ? walked - getPluginsCount() : -1;
}
