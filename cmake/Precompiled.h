// Headers nearly every file of the project reads, compiled once for the whole build.
#pragma once
#ifdef QT_CORE_LIB
#include <QtCore/QtCore>
#include <QtGui/QtGui>
#include <QtWidgets/QtWidgets>
#endif
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
