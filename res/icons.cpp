// Icon 130, the program's icon, at the large and small sizes.
#include "platform/window/icons.h"
#include "res/artwork.h"
#include "res/register.h"
#include "res/resource.h"

#include <iterator>

void RegisterProgramIcons()
{
    static const IconImage images[] = {
        {kIconArt130Large.width, kIconArt130Large.height, kIconArt130Large.rows, kArtPalette},
        {kIconArt130Small.width, kIconArt130Small.height, kIconArt130Small.rows, kArtPalette},
    };
    RegisterIconResource(IDI_TESSELLA, images, std::size(images));
}
