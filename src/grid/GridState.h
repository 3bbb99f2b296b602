#pragma once
// The grid's own state between events: the sort order, the rows a mouse
// range starts from and acts on, the mark colour, and the stop flag of
// row adding.
#include <cstdint>

#include "ui/Control.h"

namespace quillon {

struct GridState {
    int32_t SortField = 5;
    bool SortAscending = true;
    int32_t AnchorRow = 0;
    int32_t ActionRow = 0;
    ui::Colour SelectedRowColour = 0xFFFF00;
    bool StopAddingRows = false;
};

}  // namespace quillon
