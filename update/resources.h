// The wizard's built-in resources: bitmap 106, the animations 107 to 109 and the
// agreement's text, made from content/update/ by the build.
#pragma once
#include "platform/dialog/dialog.h"

constexpr int kLicenseTextId = 1;

extern const PlResource wiz_Resources[];
extern const int wiz_ResourceCount;
