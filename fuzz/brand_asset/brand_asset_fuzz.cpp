// "assets/brand/brand.json" as start-up reads it. Input: the asset text.

#include "fuzz_support.h"
#include "fuzz_target.h"

#include "brand/brand_config.h"

using namespace tarvel;

TARVEL_FUZZ_TARGET(brand_asset) {
    (void)BrandConfig::fromAssetText(input);
}
