#pragma once

// The fixed identity of the module's application server and of its server-side assembly.
// Constants only: nothing here runs when the library is loaded. Read by the window, the module
// objects and the standard C++ export layer, so it lives below all three.
namespace ServerIdentity {

inline constexpr char16_t kServerGUID[] = u"{9717131D-EA79-4503-A526-C82C192ED308}";
inline constexpr char16_t kServerName[] = u"ZNmDrdoc.ZNmDrdocDmr";
inline constexpr char16_t kServerGUIDNet[] = u"{A9F78050-31A3-4F40-B548-ACD3FC4BBA32}";
inline constexpr char16_t kServerNameNet[] = u"ZNmDrdocBD.ZNmDrdoc";
// Public key token of the server assembly's strong name: 16 lower-case hexadecimal digits.
inline constexpr char16_t kPublicKeyToken[] = u"3f5c9a1e7b24d860";

} // namespace ServerIdentity
