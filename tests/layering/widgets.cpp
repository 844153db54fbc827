// A Qt Core library must not find the widget header of its own folder's
// other library.
#include "common/infobox.h"

int widgetInclude()
{
    return 0;
}
