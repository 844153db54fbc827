// A library of the statistics layer may include what lies below it.
#include "common/failure.h"
#include "stats/notesformat.h"

int allowedInclude()
{
    return 0;
}
