// Builds packages/ui/assets/fonts/BootstrapIcons.ttf from the Bootstrap Icons drawings (MIT), one
// drawing per code point as glyphs.json names them. Run by hand when the glyph list changes; the
// font is checked in, so the build needs no npm:
//   npm install bootstrap-icons@1.11.3 svgicons2svgfont@12 svg2ttf@6 && node build_icon_font.js
'use strict';
const fs = require('fs');
const path = require('path');
const SVGIcons2SVGFontStream = require('svgicons2svgfont');
const svg2ttf = require('svg2ttf');

const here = __dirname;
const modules = process.env.NODE_PATH || path.join(process.cwd(), 'node_modules');
const icons = path.join(modules, 'bootstrap-icons', 'icons');
const out = path.join(here, '..', '..', 'packages', 'ui', 'assets', 'fonts');
const glyphs = JSON.parse(fs.readFileSync(path.join(here, 'glyphs.json'), 'utf8'));

const font = new SVGIcons2SVGFontStream({ fontName: 'BootstrapIcons', normalize: true, fontHeight: 1024,
                                          descent: 128, log: () => {} });
let svg = '';
font.on('data', (chunk) => { svg += chunk; });
font.on('end', () => {
    const ttf = svg2ttf(svg, { ts: 0, version: '1.0', description: 'Bootstrap Icons for Tarvel' });
    fs.writeFileSync(path.join(out, 'BootstrapIcons.ttf'), Buffer.from(ttf.buffer));
    fs.copyFileSync(path.join(modules, 'bootstrap-icons', 'LICENSE'), path.join(out, 'BootstrapIcons-LICENSE.txt'));
});
for (const [code, name] of Object.entries(glyphs)) {
    if (code.startsWith('_')) continue;
    const stream = fs.createReadStream(path.join(icons, name + '.svg'));
    stream.metadata = { unicode: [String.fromCodePoint(parseInt(code, 16))], name: name + '-' + code };
    font.write(stream);
}
font.end();
