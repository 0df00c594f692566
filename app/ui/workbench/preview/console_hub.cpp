#include "app/ui/workbench/preview/console_hub.h"
