// The platform's DirectShow and kernel-streaming headers in the one order that compiles: the DirectShow
// headers define types that ksmedia.h only defines when they are missing.
#pragma once

#include <windows.h>

#include <dshow.h>
#include <dvdmedia.h>
#include <ks.h>
#include <ksmedia.h>
#include <wtypes.h>
