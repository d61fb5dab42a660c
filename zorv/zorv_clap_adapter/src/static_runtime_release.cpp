// Linked into every bundle itself (a member of the adapter library would only be linked when
// something refers to it). The C++ runtime that a bundle carries statically keeps a pool for
// throwing exceptions when memory runs out, and never frees it: a host that loads and unloads
// the bundle on every scan would lose that pool each time, so it goes as the bundle unloads.

namespace __gnu_cxx {
// The runtime's own release of what it keeps for the life of the process.
void __freeres();
}  // namespace __gnu_cxx

namespace {

__attribute__((destructor)) void release_static_runtime() { __gnu_cxx::__freeres(); }

}  // namespace
