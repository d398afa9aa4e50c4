// Writes the reference colour roles that the theme's own tonal-spot generator is tested against.
//
// The reference library is used here only, as an oracle, and never by the build or CI: install it
// into a folder outside the repository and pass that folder's node_modules path:
//
//   npm install --prefix /tmp/mcu @material/material-color-utilities@0.3.0
//   node tools/material_oracle/write_scheme_fixture.mjs /tmp/mcu/node_modules
//
// The seeds are the primaries of the shipped palettes plus two colours at the gamut's edges; the
// fixture gets every role for both brightnesses at standard contrast, 2021 role tones (0.3.0 has
// only those; the ES modules of 0.4.0 do not load in node).
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const modules = process.argv[2];
if (!modules) {
  console.error('usage: write_scheme_fixture.mjs <node_modules folder holding @material/material-color-utilities>');
  process.exit(2);
}
const mcu = await import(pathToFileURL(join(modules, '@material/material-color-utilities/index.js')).href);
const { Hct, SchemeTonalSpot, argbFromHex } = mcu;

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const paletteDir = join(root, 'packages/ui/assets/color_palettes');
const index = JSON.parse(readFileSync(join(paletteDir, 'index.json'), 'utf8'));

const seeds = [];
for (const id of index.order) {
  const palette = JSON.parse(readFileSync(join(paletteDir, `${id}.json`), 'utf8'));
  for (const variant of [palette.dark, palette.light]) {
    const hex = variant.brand.primary.replace('#', '').slice(-6).toUpperCase();
    if (!seeds.includes(hex)) seeds.push(hex);
  }
}
seeds.push('0000FF', 'FFFF00');

// Our role names, with the library's getter where it differs.
const roles = [
  'primary', 'onPrimary', 'primaryContainer', 'onPrimaryContainer',
  'primaryFixed', 'primaryFixedDim', 'onPrimaryFixed', 'onPrimaryFixedVariant',
  'secondary', 'onSecondary', 'secondaryContainer', 'onSecondaryContainer',
  'secondaryFixed', 'secondaryFixedDim', 'onSecondaryFixed', 'onSecondaryFixedVariant',
  'tertiary', 'onTertiary', 'tertiaryContainer', 'onTertiaryContainer',
  'tertiaryFixed', 'tertiaryFixedDim', 'onTertiaryFixed', 'onTertiaryFixedVariant',
  'error', 'onError', 'errorContainer', 'onErrorContainer',
  'surface', 'onSurface', 'surfaceDim', 'surfaceBright',
  'surfaceContainerLowest', 'surfaceContainerLow', 'surfaceContainer', 'surfaceContainerHigh',
  'surfaceContainerHighest', 'surfaceVariant', 'onSurfaceVariant', 'outline', 'outlineVariant',
  'shadow', 'scrim', 'inverseSurface', ['onInverseSurface', 'inverseOnSurface'], 'inversePrimary', 'surfaceTint',
];

const hex = (argb) => '#' + (argb >>> 0).toString(16).toUpperCase().padStart(8, '0');
const schemeRoles = (scheme) => {
  const out = {};
  for (const role of roles) {
    const [name, getter] = Array.isArray(role) ? role : [role, role];
    out[name] = hex(scheme[getter]);
  }
  return out;
};

const fixture = {
  about: 'Tonal-spot roles at standard contrast (2021 role tones), written by tools/material_oracle/write_scheme_fixture.mjs',
  seeds: seeds.map((seed) => {
    const source = Hct.fromInt(argbFromHex(seed));
    return {
      seed: `#FF${seed}`,
      dark: schemeRoles(new SchemeTonalSpot(source, true, 0.0, '2021')),
      light: schemeRoles(new SchemeTonalSpot(source, false, 0.0, '2021')),
    };
  }),
};
const out = join(root, 'packages/ui/tests/fixtures/tonal_spot_roles.json');
writeFileSync(out, JSON.stringify(fixture, null, 2) + '\n');
console.log(`wrote ${fixture.seeds.length} seeds to ${out}`);
