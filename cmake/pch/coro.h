// The coroutine task every asynchronous step returns.
#pragma once

#include <qcoro/qcorotask.h>
