#pragma once
// The symbolic name of a result code of the platform layers ("E_FAIL",
// "D3DERR_INVALIDCALL", ...), "Unknown" for a code no layer returns. The text
// is static.
#include <cstdint>

const char* DxErrorName(int32_t hr);
