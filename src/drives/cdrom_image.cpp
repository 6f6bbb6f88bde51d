// The least form until this service is built: its init function is
// registered in the power-on chain and does nothing yet.
#include "drives/cdrom_image.h"

void CDROM_Image_Init(Section*) {}
