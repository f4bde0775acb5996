#include "DataUnit.h"

void ResizeComPorts()
{
    // A zeroed record, not the default entry: growing only makes room, the caller fills it.
    ComPorts.resize(ComCount, ComPortRec{0, 0, 0, 0, 0, 0, 0, 0});
}
