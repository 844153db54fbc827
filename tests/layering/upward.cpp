// A library of the statistics layer must not find a header of a layer above.
#include "viewer/readingsource.h"

int upwardInclude()
{
    return 0;
}
