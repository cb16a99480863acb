// The DirectShow base classes of the suite's filters, in one include.
#pragma once

#include "dsbase/lock.h"
#include "dsbase/reftime.h"
#include "dsbase/unknown.h"
#include "dsbase/mediatype.h"
#include "dsbase/enums.h"
#include "dsbase/filter.h"
#include "dsbase/pin.h"
#include "dsbase/transform.h"
#include "dsbase/source.h"
#include "dsbase/outputqueue.h"
#include "dsbase/module.h"
#include "dsbase/proppage.h"
#include "dsbase/persist.h"
#include "dsbase/posthru.h"
