#pragma once
// The cost of loading: LoadLibrary + getPluginsCount + FreeLibrary of the
// shipped PluginRegistry.dll beside the same of a minimal C DLL.

namespace bench {

// Prints `bench load ... ratio=...`. Must run before anything else of the
// process loads PluginRegistry.dll, so that every round loads it afresh.
void runLoadBench(int rounds);

}  // namespace bench
