#pragma once

#include "entry/FieldTable.h"

#include <QStringList>

// The fixed entries of the seven pick lists, in list order (not sorted: the order decides
// which entry a completion takes, and stored positions refer to it).
const QStringList &pickListEntries(PickListId list);
