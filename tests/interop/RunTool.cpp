// The tool tests' child-process runner, shared with the interop tests to drive real peers.
#include "tools/RunTool.cpp"
