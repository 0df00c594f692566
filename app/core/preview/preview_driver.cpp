#include "app/core/preview/preview_driver.h"
