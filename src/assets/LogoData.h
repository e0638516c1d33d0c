#pragma once

// The logo images, embedded as PNG bytes. The product logo and the maker's
// default header logo are the same picture (scripts/make_logo.py draws it).
namespace OrvaneLogoData
{
extern const char* const pngData;
extern const int pngDataSize;
} // namespace OrvaneLogoData

namespace KavrinCoreLogoData
{
extern const char* const pngData;
extern const int pngDataSize;
} // namespace KavrinCoreLogoData
