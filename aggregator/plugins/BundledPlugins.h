// The plug-in classes shipped in the application. Including their headers here registers them with
// the runtime wherever the plug-in manager is linked, so that the plug-in list can name them.
#pragma once

#include "aggregator/plugins/LoginDisablePrompt.h"
