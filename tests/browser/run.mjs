// Preview pages in headless Chromium: what a person sees (sections shown or hidden, the swatch segment,
// rows and colour chips, the background and the double-click message) and no script errors.
//
//   node run.mjs --fixtures DIR [--corpus DIR] [--info-json DIR] [--screenshots DIR] [--earlier-failures N]
//
// DIR/<name>.qlpreview/Preview.html folders come from the host's preview writer: --fixtures from the
// BrowserFixture test (hand-made records), --corpus from `vistrel preview` on real documents.
// --info-json holds `vistrel info --json` output per corpus document (<file name>.json), when the host
// can give it; each section's rows are then compared with the document's lists.
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

const options = parseArguments(process.argv.slice(2));
const executablePath = process.env.CHROMIUM || '/usr/bin/chromium';
const results = [];

function parseArguments(list) {
  const parsed = {};
  for (let index = 0; index < list.length; index += 2) {
    if (!list[index].startsWith('--') || index + 1 >= list.length) throw new Error(`bad argument ${list[index]}`);
    parsed[list[index].slice(2)] = list[index + 1];
  }
  if (!parsed.fixtures) throw new Error('--fixtures DIR is required');
  return parsed;
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

function equal(actual, expected, what) {
  const a = JSON.stringify(actual), e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: got ${a}, expected ${e}`);
}

// Decodes the 8-bit RGB or RGBA PNGs that Chromium's screenshots are.
function decodePNG(buffer) {
  let offset = 8, width = 0, height = 0, colorType = 0;
  const data = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString('latin1', offset + 4, offset + 8);
    const body = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4); colorType = body[9];
      check(body[8] === 8 && (colorType === 2 || colorType === 6), 'screenshot PNG is not 8-bit RGB(A)');
    } else if (type === 'IDAT') {
      data.push(body);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const channels = colorType === 6 ? 4 : 3, stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const value = raw[y * (stride + 1) + 1 + x];
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const upLeft = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft, pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      pixels[y * stride + x] = (value + predicted) & 0xFF;
    }
  }
  return { width, height, pixel: (x, y) => Array.from(pixels.subarray(y * stride + x * channels, y * stride + x * channels + 3)) };
}

async function chipColor(locator) {
  const shot = decodePNG(await locator.screenshot());
  return shot.pixel(Math.floor(shot.width / 2), Math.floor(shot.height / 2));
}

function near(actual, expected, tolerance, what) {
  for (let index = 0; index < 3; index++) {
    if (Math.abs(actual[index] - expected[index]) > tolerance)
      throw new Error(`${what}: colour ${JSON.stringify(actual)}, expected about ${JSON.stringify(expected)}`);
  }
}

// What the page shows, read the way a person sees it.
async function pageState(page) {
  return page.evaluate(() => {
    // checkVisibility also sees the content of a closed <details>.
    const shown = element => !!element && (element.checkVisibility
      ? element.checkVisibility({ visibilityProperty: true })
      : element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden');
    const section = id => {
      const element = document.getElementById(id);
      const rows = Array.from(element.querySelectorAll('tbody tr'));
      return {
        shown: shown(element),
        open: element.open,
        rows: rows.length,
        visibleRows: rows.filter(shown).map(row => row.querySelector('td.name').textContent.trim()),
      };
    };
    const pressed = id => Array.from(document.querySelectorAll(`#${id} button[aria-pressed="true"]`)).map(b => b.dataset.name);
    return {
      fileUsage: shown(document.getElementById('fileUsage')),
      fonts: section('sectionFonts'),
      images: section('sectionImages'),
      colors: section('sectionColors'),
      segmentShown: shown(document.getElementById('colorInfoSegment')),
      segment: pressed('colorInfoSegment'),
      background: pressed('backgroundChoice'),
      pictureBackground: getComputedStyle(document.getElementById('picture')).backgroundColor,
      pictureClass: document.getElementById('picture').className,
      injected: typeof window.injected !== 'undefined',
      scripts: document.scripts.length,
      boldInTables: document.querySelectorAll('td b').length,
      // Row and script markers; the file facts belong to the file-information step.
      leftoverMarkers: document.documentElement.innerHTML.match(/<vs_(font|image|color|doubleClick)\w*|\/\*vs_\w+\*\//gi) || [],
    };
  });
}

async function imagesLoaded(page, selector) {
  return page.$$eval(selector, images => images.map(image => ({
    src: image.getAttribute('src'), title: image.getAttribute('title'), ok: image.complete && image.naturalWidth > 0,
    width: image.naturalWidth, height: image.naturalHeight,
  })));
}

async function withPage(context, file, body) {
  const page = await context.newPage();
  const problems = [];
  // A page whose document gave no picture still names "cid:Preview.tiff"; the browser cannot load
  // that address, and the page shows a note instead. Every other console error counts.
  page.on('console', message => {
    if (message.type() === 'error' && !message.text().includes('net::ERR_UNKNOWN_URL_SCHEME')) problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', error => problems.push(`script error: ${error.message}`));
  try {
    await page.goto('file://' + file, { waitUntil: 'load' });
    await body(page);
    check(problems.length === 0, problems.join('; '));
  } finally {
    await page.close();
  }
}

async function test(name, body) {
  try {
    await body();
    results.push({ name, ok: true });
    console.log(`ok - ${name}`);
  } catch (error) {
    results.push({ name, ok: false });
    console.log(`not ok - ${name}\n    ${String(error.message || error).split('\n').join('\n    ')}`);
  }
}

const fixture = name => path.join(options.fixtures, `${name}.ai.qlpreview`, 'Preview.html');

async function fixtureTests(context) {
  await test('plates: sections, Plate segment, rows and chips', () => withPage(context, fixture('plates'), async page => {
    const state = await pageState(page);
    equal([state.fileUsage, state.fonts.shown, state.images.shown, state.colors.shown], [true, true, true, true], 'sections shown');
    equal(state.leftoverMarkers, [], 'markers left in the page');
    equal([state.fonts.rows, state.images.rows, state.colors.rows], [3, 2, 10], 'rows');
    equal(state.segmentShown, true, 'segment control shown');
    equal(state.segment, ['Plate'], 'segment chosen');
    equal(state.colors.visibleRows, ['Cyan', 'Magenta', 'Yellow', 'Black', 'PANTONE 021 C'], 'swatches of the Plate segment');
    equal(await page.locator('#sectionColors .count').textContent(), '5 of 10', 'swatch count');
    const chips = await imagesLoaded(page, '#sectionColors td.name img:first-child');
    equal(chips.length, 10, 'chips');
    for (const chip of chips) check(chip.ok, `chip ${chip.src} did not load`);
    equal(chips.slice(0, 9).map(chip => chip.width), Array(9).fill(24), 'chip widths');
    equal(chips[0].title, 'C=100%, M=0%, Y=0%, K=0%', 'cyan chip title');
    equal(await page.locator('#vs_colorRowIndex4 td.values').textContent(), 'L=64, a=59, b=84', 'values shown as text');
    const icons = await imagesLoaded(page, '#sectionFonts img, #sectionColors td.icons img');
    for (const icon of icons) check(icon.ok, `icon ${icon.src} did not load`);
  }));

  await test('plates: chips show the colour as it prints', () => withPage(context, fixture('plates'), async page => {
    const chip = index => page.locator(`#vs_colorRowIndex${index} td.name img`).first();
    const cyan = await chipColor(chip(0));
    check(cyan[0] < 60 && cyan[1] > 120 && cyan[2] > 180, `process cyan shows as ${JSON.stringify(cyan)}`);
    const magenta = await chipColor(chip(1));
    check(magenta[0] > 180 && magenta[1] < 80 && magenta[2] > 80, `process magenta shows as ${JSON.stringify(magenta)}`);
    const black = await chipColor(chip(3));
    check(Math.max(...black) < 90, `process black shows as ${JSON.stringify(black)}`);
    const pantone = await chipColor(chip(4));
    check(pantone[0] > 200 && pantone[1] > 60 && pantone[1] < 170 && pantone[2] < 90, `L*64 a*59 b*84 shows as ${JSON.stringify(pantone)}`);
    await page.click('#colorInfoSegment button[data-name="Color"]');
    near(await chipColor(chip(5)), [246, 138, 30], 3, 'RGB 246/138/30');
    near(await chipColor(chip(7)), [127, 127, 127], 3, 'grey 128');
  }));

  await test('plates: document text shows as text', () => withPage(context, fixture('plates'), async page => {
    const state = await pageState(page);
    equal(state.injected, false, 'script from a font name ran');
    equal(state.scripts, 1, 'script elements');
    const fontNames = await page.$$eval('#sectionFonts td.name font', cells => cells.map(cell => cell.textContent));
    equal(fontNames[1], '<script>window.injected=1</script>', 'font name');
    const families = await page.$$eval('#sectionFonts tbody td:nth-child(2)', cells => cells.map(cell => cell.textContent));
    equal(families, ['Myriad Pro', 'Quote " & Co', 'R&D Serif \u00e9dition'], 'families');
    const faces = await page.$$eval('#sectionFonts font', fonts => fonts.map(font => font.getAttribute('face')));
    equal(faces[1], '<script>window.injected=1</script>', 'WYSIWYG face attribute');
    const families0 = await page.$eval('#sectionFonts font', font => getComputedStyle(font).fontFamily);
    check(/^"?MyriadPro-Regular"?, "Myriad Pro", .*sans-serif$/.test(families0), `font set in ${families0}`);
    const image = page.locator('#sectionImages tbody tr').first();
    equal((await image.locator('td.name').textContent()).trim(), 'R&D Logo.psd', 'image name');
    equal(await image.getAttribute('class'), null, 'existing link marked missing');
    const icons = await imagesLoaded(page, '#sectionImages td.name img:first-child');
    equal(icons.map(icon => [icon.ok, icon.title]), [[true, 'R&D Logo.psd'], [true, 'File Missing']], 'link icons');
    equal(await page.locator('#sectionImages tbody tr').nth(1).locator('.missingNote').textContent(), 'File Missing', 'missing note');
  }));

  await test('plates: section headers count what is missing', () => withPage(context, fixture('plates'), async page => {
    equal(await page.locator('#sectionImages .count').textContent(), '2 \u00b7 1 missing', 'links header');
    // Which fonts this machine has is fontconfig's answer; the made-up name is never one of them.
    const notInstalled = await page.$$eval('#sectionFonts tbody tr', rows => rows
      .filter(row => row.querySelector('.missingNote'))
      .map(row => [row.querySelector('font').textContent, row.querySelector('.missingNote').textContent, row.className]));
    check(notInstalled.some(([name]) => name === '<script>window.injected=1</script>'), 'made-up font not flagged');
    for (const [name, note, className] of notInstalled) equal([note, className], ['Not Installed', 'missing'], `note of ${name}`);
    equal(await page.locator('#sectionFonts .count').textContent(), `3 \u00b7 ${notInstalled.length} not installed`, 'fonts header');
  }));

  await test('plates: segments, collapsing and background choices respond', () => withPage(context, fixture('plates'), async page => {
    await page.click('#colorInfoSegment button[data-name="Color"]');
    let state = await pageState(page);
    equal(state.segment, ['Color'], 'segment after click');
    equal(state.colors.visibleRows, ['PANTONE 021 C', 'Warm Orange', 'Sky <b>Blue</b>', 'Mid Grey', 'Paper', 'Mystery'], 'Color segment rows');
    equal(state.colors.open, true, 'segment click left the section open');
    await page.click('#sectionFonts > summary');
    state = await pageState(page);
    equal([state.fonts.open, state.fonts.visibleRows.length], [false, 0], 'fonts collapsed');
    await page.click('#sectionFonts > summary');
    equal((await pageState(page)).fonts.visibleRows.length, 3, 'fonts reopened');
    equal([state.background, state.pictureBackground], [['Gray'], 'rgb(128, 128, 128)'], 'background from the settings');
    await page.click('#backgroundChoice button[data-name="Black"]');
    state = await pageState(page);
    equal([state.background, state.pictureBackground], [['Black'], 'rgb(0, 0, 0)'], 'background after click');
  }));

  await test('plates: a click on the picture warns about double clicks', () => withPage(context, fixture('plates'), async page => {
    const message = page.locator('#doubleClickMessage');
    await page.click('#picture img', { modifiers: ['Control'] });
    equal(await message.getAttribute('class'), null, 'message with a modifier held');
    await page.click('#picture img');
    equal(await message.getAttribute('class'), 'shown', 'message after a click');
    check((await message.textContent()).includes('Click again to open document'), 'message text');
    await page.waitForFunction(() => document.getElementById('doubleClickMessage').className === '', null, { timeout: 3000 });
  }));

  await test('color-segment: Color segment chosen, image links hidden', () => withPage(context, fixture('color-segment'), async page => {
    const state = await pageState(page);
    equal([state.fonts.shown, state.images.shown, state.colors.shown], [true, false, true], 'sections shown');
    equal(state.segment, ['Color'], 'segment chosen');
    equal(state.colors.visibleRows.length, 6, 'Color segment rows');
    equal([state.background, state.pictureClass], [['None'], 'bg-None'], 'background');
  }));

  await test('colors-only: no segment control, every swatch listed, no warning', () => withPage(context, fixture('colors-only'), async page => {
    const state = await pageState(page);
    equal([state.fonts.shown, state.images.shown, state.colors.shown], [true, false, true], 'sections shown');
    equal(state.segmentShown, false, 'segment control shown');
    equal(state.colors.visibleRows, ['Warm Orange', 'Sky <b>Blue</b>', 'Mid Grey', 'Paper', 'Mystery'], 'swatches');
    equal(state.boldInTables, 0, 'markup from a swatch name');
    const chips = await imagesLoaded(page, '#sectionColors td.name img:first-child');
    equal(chips.map(chip => [chip.ok, chip.width]), [[true, 24], [true, 24], [true, 24], [true, 24], [true, 16]], 'chips (the last is the unknown icon)');
    equal(state.pictureBackground, 'rgb(0, 0, 0)', 'background');
    await page.click('#picture img');
    equal(await page.locator('#doubleClickMessage').getAttribute('class'), null, 'message with warnings off');
  }));

  await test('empty: the usage area is hidden, the picture shows', () => withPage(context, fixture('empty'), async page => {
    const state = await pageState(page);
    equal(state.fileUsage, false, 'usage area shown');
    const picture = await imagesLoaded(page, '#picture img');
    equal(picture.map(image => [image.ok, image.width, image.height]), [[true, 720, 480]], 'picture');
  }));
}

// Counts of a document's lists from `vistrel info --json`, when it gives them.
function listedCounts(documentName) {
  if (!options['info-json']) return null;
  const file = path.join(options['info-json'], `${documentName}.json`);
  if (!fs.existsSync(file)) return null;
  let info;
  try { info = JSON.parse(fs.readFileSync(file, 'utf8')); } catch { return null; }
  const length = (...keys) => { for (const key of keys) if (Array.isArray(info[key])) return info[key].length; return null; };
  const counts = { fonts: length('fonts'), images: length('imageLinks', 'images', 'links'), colors: length('swatches', 'colors') };
  return Object.values(counts).every(count => count === null) ? null : counts;
}

async function corpusTests(context) {
  if (!options.corpus || !fs.existsSync(options.corpus)) return;
  const folders = fs.readdirSync(options.corpus).filter(name => name.endsWith('.qlpreview')).sort();
  for (const folder of folders) {
    const documentName = folder.replace(/\.qlpreview$/, '');
    await test(`corpus ${documentName}: sections match their rows, chips load, no script errors`, () =>
      withPage(context, path.join(options.corpus, folder, 'Preview.html'), async page => {
        const state = await pageState(page);
        for (const key of ['fonts', 'images', 'colors']) {
          const section = state[key];
          // A listed section shows its rows; a section without records is hidden with its pattern.
          if (section.shown) check(section.rows > 0, `${key} shown without rows`);
        }
        equal(state.fileUsage, state.fonts.shown || state.images.shown || state.colors.shown, 'usage area');
        const shownMarkers = await page.$$eval('#fileUsage details', sections => sections
          .filter(section => section.style.display !== 'none')
          .flatMap(section => section.innerHTML.match(/<vs_\w+/g) || []));
        equal(shownMarkers, [], 'row markers in shown sections');
        const images = await imagesLoaded(page, '#fileUsage details:not([style*="none"]) tbody img');
        for (const image of images) check(image.ok, `image ${image.src} did not load`);
        const picture = await page.evaluate(() => {
          const image = document.querySelector('#picture img');
          return image ? (image.complete && image.naturalWidth > 0 ? 'shown' : 'broken') : document.querySelector('#picture .empty') ? 'note' : 'none';
        });
        check(picture === 'shown' || picture === 'note', `picture is ${picture}`);
        const counts = listedCounts(documentName);
        if (counts) {
          for (const key of ['fonts', 'images', 'colors']) {
            if (counts[key] !== null) equal(state[key].shown ? state[key].rows : 0, counts[key], `${key} rows against vistrel info`);
          }
        }
      }));
  }
}

async function screenshots(context) {
  if (!options.screenshots) return;
  fs.mkdirSync(options.screenshots, { recursive: true });
  const pages = [['fixture-plates', fixture('plates')]];
  if (options.corpus && fs.existsSync(options.corpus)) {
    for (const folder of fs.readdirSync(options.corpus).filter(name => name.endsWith('.qlpreview')).sort())
      pages.push([`corpus-${folder.replace(/\.qlpreview$/, '')}`, path.join(options.corpus, folder, 'Preview.html')]);
  }
  for (const [name, file] of pages) {
    for (const width of [1280, 420]) {
      const page = await context.newPage();
      await page.setViewportSize({ width, height: 900 });
      await page.goto('file://' + file, { waitUntil: 'load' });
      await page.screenshot({ path: path.join(options.screenshots, `${name}-${width}.png`), fullPage: true });
      await page.close();
    }
  }
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vistrel-chromium-'));
let context;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    viewport: { width: 1280, height: 900 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  await fixtureTests(context);
  await corpusTests(context);
  await screenshots(context);
} catch (error) {
  results.push({ name: 'browser', ok: false });
  console.log(`not ok - browser\n    ${error.message}`);
} finally {
  if (context) await context.close();
  fs.rmSync(profile, { recursive: true, force: true });
}

const passed = results.filter(result => result.ok).length;
// Failures that the calling script counted before the browser started (a document the host could not preview).
const failed = results.length - passed + Number(options['earlier-failures'] || 0);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
