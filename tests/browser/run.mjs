// Preview pages in headless Chromium: what a person sees (sections shown or hidden, the swatch segment,
// rows and colour chips, the background and the double-click message), and for every page in the light
// and the dark scheme, at one and two device pixels per CSS pixel and in a narrow window: text contrast,
// icons that stand out from their rows, images sharp at the screen's density, no failed request, no
// console or script error.
//
//   node run.mjs --fixtures DIR [--corpus DIR] [--info-json DIR] [--screenshots DIR] [--earlier-failures N]
//
// DIR/<name>.qlpreview/Preview.html folders come from the host's preview writer: --fixtures from the
// BrowserFixture test (hand-made records; DIR/single.ai.single/ holds a single-file page), --corpus from
// `vistrel preview` on real documents.
// --info-json holds `vistrel info --json` output per corpus document (<file name>.json), when the host
// can give it; each section's rows are then compared with the document's lists.
import { chromium } from 'playwright-core';
import fs from 'node:fs';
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

// The summary line in the header: each part's text and where its link goes (null for plain text).
async function summaryOf(page) {
  return page.$$eval('#summary > *', parts => parts.map(part => [part.textContent, part.getAttribute('href')]));
}

// Where an element is against the window: its top edge's offset and whether any of it is in view.
async function inView(page, selector) {
  return page.$eval(selector, element => {
    const box = element.getBoundingClientRect();
    return box.top < window.innerHeight && box.bottom > 0;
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
  // A page refers to nothing that does not exist: every failed request and every console error counts.
  page.on('console', message => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', error => problems.push(`script error: ${error.message}`));
  page.on('requestfailed', request => {
    // Opening the document (a navigation away, which a browser may turn into a download) is not a
    // reference of the page's.
    if (request.isNavigationRequest() && !request.url().endsWith('.html')) return;
    problems.push(`request failed: ${request.url().slice(0, 120)} (${request.failure()?.errorText})`);
  });
  try {
    await page.goto('file://' + file, { waitUntil: 'load' });
    await body(page);
    check(problems.length === 0, problems.join('; '));
  } finally {
    await page.close();
  }
}

// Every visible text against what is behind it (the nearest opaque background of its ancestors with the
// translucent ones between blended over it), as WCAG computes contrast. Returns the lowest ratio and
// every text below minimum.
async function textContrast(page, minimum) {
  return page.evaluate(minimum => {
    const parse = text => {
      const match = /rgba?\(([^)]*)\)/.exec(text);
      if (!match) return null;
      const parts = match[1].split(/[\s,\/]+/).filter(Boolean).map(Number);
      return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
    };
    const over = (top, bottom) => [0, 1, 2].map(i => top[i] * top[3] + bottom[i] * (1 - top[3])).concat([1]);
    const behind = element => {
      const layers = [];
      for (let node = element; node; node = node.parentElement) {
        const color = parse(getComputedStyle(node).backgroundColor);
        if (color && color[3] > 0) {
          layers.push(color);
          if (color[3] >= 1) break;
        }
      }
      let color = [255, 255, 255, 1];
      for (let index = layers.length - 1; index >= 0; index--) color = over(layers[index], color);
      return color;
    };
    const luminance = color => {
      const channel = value => { value /= 255; return value <= 0.04045 ? value / 12.92 : Math.pow((value + 0.055) / 1.055, 2.4); };
      return 0.2126 * channel(color[0]) + 0.7152 * channel(color[1]) + 0.0722 * channel(color[2]);
    };
    const ratio = (a, b) => { const la = luminance(a), lb = luminance(b); return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05); };
    const transparent = element => {
      for (let node = element; node; node = node.parentElement) if (Number(getComputedStyle(node).opacity) === 0) return true;
      return false;
    };
    let lowest = Infinity;
    const failures = [];
    for (const element of document.body.querySelectorAll('*')) {
      const hasText = Array.from(element.childNodes).some(node => node.nodeType === 3 && node.textContent.trim());
      if (!hasText || !element.checkVisibility({ visibilityProperty: true }) || transparent(element)) continue;
      const background = behind(element);
      const ink = over(parse(getComputedStyle(element).color), background);
      const value = ratio(ink, background);
      lowest = Math.min(lowest, value);
      if (value < minimum) {
        failures.push(`${element.tagName.toLowerCase()}${element.id ? '#' + element.id : ''}.${element.className} "${element.textContent.trim().slice(0, 30)}" ` +
          `${value.toFixed(2)}:1 (${ink.slice(0, 3).map(Math.round)} on ${background.slice(0, 3).map(Math.round)})`);
      }
    }
    return { lowest, failures };
  }, minimum);
}

// Icons and chips in the rows: each quarter of each one holds pixels at 3:1 or more against the row
// behind it, so that no ink (black on a dark row, white or yellow on a light one) melts into the page.
// The icon of a linked file that exists is the desktop theme's, not ours, and is left out.
async function iconVisibility(page, deviceScale) {
  const boxes = await page.evaluate(() => {
    const parse = text => (/rgba?\(([^)]*)\)/.exec(text) || [null, '0,0,0,0'])[1].split(/[\s,\/]+/).filter(Boolean).map(Number);
    return Array.from(document.querySelectorAll('#sectionFonts tbody img, #sectionColors tbody img, #sectionImages tr.missing img'))
      .filter(image => !image.matches('[width="8"]'))
      .filter(image => image.checkVisibility())
      .map(image => {
        let background = null;
        for (let node = image.parentElement; node && !background; node = node.parentElement) {
          const color = parse(getComputedStyle(node).backgroundColor);
          if (color.length > 3 ? color[3] >= 1 : color.length === 3) background = color.slice(0, 3);
        }
        const box = image.getBoundingClientRect();
        return { x: box.x + window.scrollX, y: box.y + window.scrollY, width: box.width, height: box.height, background,
          name: `${image.closest('tr').querySelector('td.name').textContent.trim().slice(0, 24)} ${image.getAttribute('title')}` };
      });
  });
  if (boxes.length === 0) return [];
  const shot = decodePNG(await page.screenshot({ fullPage: true, scale: 'device' }));
  const luminance = color => color.slice(0, 3).reduce((sum, value, index) => {
    value /= 255;
    return sum + [0.2126, 0.7152, 0.0722][index] * (value <= 0.04045 ? value / 12.92 : Math.pow((value + 0.055) / 1.055, 2.4));
  }, 0);
  const ratio = (a, b) => { const la = luminance(a), lb = luminance(b); return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05); };
  const failures = [];
  for (const box of boxes) {
    const left = Math.round(box.x * deviceScale), top = Math.round(box.y * deviceScale);
    const width = Math.round(box.width * deviceScale), height = Math.round(box.height * deviceScale);
    const quarters = [0, 0, 0, 0];
    for (let y = top; y < top + height && y < shot.height; y++) {
      for (let x = left; x < left + width && x < shot.width; x++) {
        if (ratio(shot.pixel(x, y), box.background) >= 3)
          quarters[(y - top < height / 2 ? 0 : 2) + (x - left < width / 2 ? 0 : 1)]++;
      }
    }
    if (quarters.some(count => count === 0)) failures.push(`${box.name}: quarters ${quarters.join('/')} at 3:1 against ${box.background}`);
  }
  return failures;
}

// Every image shows at its size in CSS pixels from a bitmap with at least as many pixels as the
// screen has device pixels there: a 2x screen gets the 2x forms. The document's picture is drawn at
// whatever density its attachment has, so it is only held to its size in points.
async function imageSharpness(page, deviceScale) {
  return page.evaluate(async deviceScale => {
    const failures = [];
    const images = Array.from(document.querySelectorAll('img')).filter(image => image.checkVisibility() && !image.matches('[width="8"]'));
    for (const image of images) {
      const source = image.currentSrc || image.src;
      const bitmap = new Image();
      bitmap.src = source;
      try { await bitmap.decode(); } catch { failures.push(`${source.slice(0, 60)}: does not load`); continue; }
      const box = image.getBoundingClientRect();
      const label = `${image.closest('[id]')?.id} ${source.startsWith('data:') ? 'data:' : source.replace(/^.*\//, '')}`;
      if (image.closest('#picture')) {
        const area = getComputedStyle(image.parentElement);
        const room = image.parentElement.clientWidth - parseFloat(area.paddingLeft) - parseFloat(area.paddingRight);
        const shown = Math.min(image.naturalWidth, room);
        if (Math.abs(box.width - shown) > 1) failures.push(`${label}: ${box.width} CSS px wide, its size is ${image.naturalWidth}`);
      } else if (bitmap.naturalWidth < box.width * deviceScale - 0.5 || bitmap.naturalHeight < box.height * deviceScale - 0.5) {
        failures.push(`${label}: ${bitmap.naturalWidth}x${bitmap.naturalHeight} pixels shown in ${box.width}x${box.height} CSS px at ${deviceScale}x`);
      }
    }
    return failures;
  }, deviceScale);
}

// The summary's parts and the words of a problem ("2 missing"): text at 4.5:1 or more against the page.
async function summaryContrast(page) {
  return page.evaluate(() => {
    const parse = text => (/rgba?\(([^)]*)\)/.exec(text) || [null, '0,0,0'])[1].split(/[\s,\/]+/).filter(Boolean).map(Number);
    const luminance = color => color.slice(0, 3).reduce((sum, value, index) => {
      value /= 255;
      return sum + [0.2126, 0.7152, 0.0722][index] * (value <= 0.04045 ? value / 12.92 : Math.pow((value + 0.055) / 1.055, 2.4));
    }, 0);
    const ratio = (a, b) => { const la = luminance(a), lb = luminance(b); return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05); };
    const page = parse(getComputedStyle(document.body).backgroundColor);
    const failures = [];
    const elements = Array.from(document.querySelectorAll('#summary > *, #summary .problem'));
    if (!elements.length) failures.push('no summary');
    for (const element of elements) {
      const value = ratio(parse(getComputedStyle(element).color), page);
      if (value < 4.5) failures.push(`"${element.textContent}" ${value.toFixed(2)}:1`);
    }
    return failures;
  });
}

// What every page must hold in every variant.
async function pageQuality(page, variant) {
  const contrast = await textContrast(page, 4.5);
  check(contrast.failures.length === 0, `text below 4.5:1 (${variant.name}):\n${contrast.failures.join('\n')}`);
  const summary = await summaryContrast(page);
  check(summary.length === 0, `summary line (${variant.name}):\n${summary.join('\n')}`);
  const icons = await iconVisibility(page, variant.deviceScale);
  check(icons.length === 0, `icons that melt into their rows (${variant.name}):\n${icons.join('\n')}`);
  const sharpness = await imageSharpness(page, variant.deviceScale);
  check(sharpness.length === 0, `images (${variant.name}):\n${sharpness.join('\n')}`);
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  check(overflow <= 0, `the page is ${overflow} px wider than the window (${variant.name})`);
  return contrast.lowest;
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
    const text = await message.textContent();
    check(text.includes('Click again to open document') && text.includes('Hold down Ctrl'), `message text ${text}`);
    await page.waitForFunction(() => document.getElementById('doubleClickMessage').className === '', null, { timeout: 3000 });
  }));

  await test('plates: a double click or the Open link opens the document by its file: address', () => withPage(context, fixture('plates'), async page => {
    const documentURL = 'file://' + path.join(options.fixtures, 'plates.ai');
    const link = page.locator('#openDocument');
    check(await link.isVisible(), 'Open link hidden');
    equal(await link.getAttribute('href'), documentURL, 'Open link');
    const opened = [];
    page.on('request', request => { if (request.url() === documentURL) opened.push(request.url()); });
    await page.dblclick('#picture img', { modifiers: ['Control'] });
    await page.waitForTimeout(300);
    equal(opened.length, 0, 'documents opened with Ctrl held');
    await Promise.all([page.waitForRequest(documentURL, { timeout: 5000 }), page.dblclick('#picture img')]);
  }));

  await test('plates: the Kind column says in words what its icons show', () => withPage(context, fixture('plates'), async page => {
    await page.click('#colorInfoSegment button[data-name="Color"]');
    const kinds = await page.$$eval('#sectionColors tbody tr', rows => rows.map(row => [
      row.querySelector('td.icons .kindText').textContent, row.querySelectorAll('td.icons img').length]));
    equal(kinds, [['Process \u00b7 CMYK', 2], ['Process \u00b7 CMYK', 2], ['Process \u00b7 CMYK', 2], ['Process \u00b7 CMYK', 2],
      ['Spot \u00b7 Lab', 2], ['Process \u00b7 RGB', 2], ['Global \u00b7 CMYK', 2], ['Process \u00b7 Gray', 2], ['Process \u00b7 CMYK', 2],
      ['Unknown \u00b7 HSB', 2]], 'kinds');
  }));

  await test('plates: the header sums up the document before its picture, each part a link to its section', () =>
    withPage(context, fixture('plates'), async page => {
      const notInstalled = await page.$$eval('#sectionFonts tbody tr .missingNote', notes => notes.length);
      equal(await summaryOf(page), [
        ['Picture 720 \u00d7 480 px', '#pictureCard'],
        [notInstalled ? `3 fonts \u00b7 ${notInstalled} not installed` : '3 fonts', '#sectionFonts'],
        ['2 links \u00b7 1 missing', '#sectionImages'],
        ['10 swatches', '#sectionColors'],
        ['5 plates: C M Y K PANTONE 021 C', '#sectionColors'],
        ['1 spot: PANTONE 021 C', '#sectionColors'],
      ], 'summary');
      // At the size of the screen the picture fills, the summary is on the first screen, above the picture.
      await page.setViewportSize({ width: 1440, height: 900 });
      const [summaryBottom, pictureTop] = await page.evaluate(() => [document.getElementById('summary').getBoundingClientRect().bottom,
        document.getElementById('pictureCard').getBoundingClientRect().top]);
      check(summaryBottom <= pictureTop && summaryBottom < 900, `summary ends at ${summaryBottom}, picture starts at ${pictureTop}`);
      // A part whose section is below the fold jumps there, and opens the section when it is closed.
      await page.click('#sectionColors > summary');
      equal(await page.$eval('#sectionColors', section => section.open), false, 'swatches closed');
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.click('#summary a[href="#sectionColors"]');
      equal(await page.$eval('#sectionColors', section => section.open), true, 'swatches opened by the summary');
      check(await inView(page, '#sectionColors'), 'the jump did not bring the swatches into view');
    }));

  await test('plates: the summary links are reached and followed with the keyboard, with a visible focus', () =>
    withPage(context, fixture('plates'), async page => {
      // Closed without a click, so that the keyboard starts from the top of the page.
      await page.evaluate(() => { document.getElementById('sectionFonts').open = false; });
      const reached = [];
      for (let step = 0; step < 8 && reached.length < 4; step++) {
        await page.keyboard.press('Tab');
        const focused = await page.evaluate(() => {
          const element = document.activeElement;
          if (!element || !element.closest('#summary')) return null;
          const style = getComputedStyle(element);
          const parse = text => (/rgba?\(([^)]*)\)/.exec(text) || [null, '0,0,0'])[1].split(/[\s,\/]+/).filter(Boolean).map(Number);
          const luminance = color => color.slice(0, 3).reduce((sum, value, index) => {
            value /= 255;
            return sum + [0.2126, 0.7152, 0.0722][index] * (value <= 0.04045 ? value / 12.92 : Math.pow((value + 0.055) / 1.055, 2.4));
          }, 0);
          const ring = luminance(parse(style.outlineColor)), page = luminance(parse(getComputedStyle(document.body).backgroundColor));
          return { href: element.getAttribute('href'), outline: style.outlineStyle, width: parseFloat(style.outlineWidth),
            ringContrast: (Math.max(ring, page) + 0.05) / (Math.min(ring, page) + 0.05) };
        });
        if (focused) reached.push(focused);
      }
      equal(reached.map(part => part.href), ['#pictureCard', '#sectionFonts', '#sectionImages', '#sectionColors'], 'links in tab order');
      for (const part of reached) {
        check(part.outline !== 'none' && part.width >= 2, `${part.href} has no visible focus (${part.outline} ${part.width}px)`);
        check(part.ringContrast >= 3, `${part.href}: focus ring at ${part.ringContrast.toFixed(2)}:1 against the page`);
      }
      // Back to the fonts link, and Enter follows it: the closed section opens in view.
      await page.focus('#summary a[href="#sectionFonts"]');
      await page.keyboard.press('Enter');
      equal(await page.$eval('#sectionFonts', section => section.open), true, 'fonts opened by Enter');
      check(await inView(page, '#sectionFonts'), 'Enter did not bring the fonts into view');
    }));

  await test('summary: what is not there is said in words, lists the settings leave out are not mentioned', async () => {
    await withPage(context, fixture('no-picture'), async page => {
      equal((await summaryOf(page))[0], ['No preview picture', '#pictureCard'], 'picture part without a picture');
    });
    await withPage(context, fixture('blank'), async page => {
      equal(await summaryOf(page), [['Picture 420 \u00d7 595 px \u00b7 blank', '#pictureCard'], ['No fonts', null], ['No links', null],
        ['No swatches', null]], 'summary of a blank page without lists');
    });
    await withPage(context, fixture('color-segment'), async page => {
      equal((await summaryOf(page)).map(([text]) => text.replace(/ \u00b7 .*/, '')), ['Picture 720 \u00d7 480 px', '3 fonts', '10 swatches',
        '5 plates: C M Y K PANTONE 021 C', '1 spot: PANTONE 021 C'], 'summary without the links the settings leave out');
    });
  });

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

  await test('preflight: the summary counts and names the faces not installed, a list the document lacks is unknown, not none', () =>
    withPage(context, fixture('preflight'), async page => {
      equal(await summaryOf(page), [
        ['Picture 720 \u00d7 480 px', '#pictureCard'],
        ['2 fonts \u00b7 3 of 4 faces not installed: VistrelNoSuch-VistrelHairline, VistrelNoSuch-VistrelShadow, Helvetica', '#sectionFonts'],
        ['1 link', '#sectionImages'],
        ['No swatch list in this document', null],
      ], 'summary');
      // The family row says which of its faces are missing; Helvetica is not installed, and what
      // fontconfig draws in its place is named beside that.
      const notes = await page.$$eval('#sectionFonts tbody tr', rows => rows.map(row =>
        Array.from(row.querySelectorAll('.missingNote, .substituteNote')).map(note => note.textContent)));
      equal(notes, [['2 of 3 faces not installed: VistrelNoSuch-VistrelHairline, VistrelNoSuch-VistrelShadow'],
        ['Not Installed', 'substituted by Nimbus Sans']], 'font notes');
      // A link whose file differs from it only in case is found, and the row says so.
      equal(await page.$$eval('#sectionImages tbody tr', rows => rows.map(row => [row.classList.contains('missing'),
        (row.querySelector('.caseNote') || {}).textContent])), [[false, 'name differs in case']], 'link row');
      check(await page.isVisible('#sectionImages .caseNote'), 'the case note is not visible');
    }));

  await test('empty: the usage area is hidden, the picture shows', () => withPage(context, fixture('empty'), async page => {
    const state = await pageState(page);
    equal(state.fileUsage, false, 'usage area shown');
    const picture = await imagesLoaded(page, '#picture img');
    equal(picture.map(image => [image.ok, image.width, image.height]), [[true, 720, 480]], 'picture');
    equal(await page.locator('#pictureCaption').isVisible(), false, 'caption of a picture that is not blank');
  }));

  await test('blank: a one-colour picture is outlined and captioned', () => withPage(context, fixture('blank'), async page => {
    equal(await page.locator('#pictureCaption').textContent(), 'Blank page', 'caption');
    check(await page.locator('#pictureCaption').isVisible(), 'caption hidden');
    const outline = await page.$eval('#picture img', image => [getComputedStyle(image).outlineStyle, image.naturalWidth]);
    equal(outline, ['dashed', 420], 'outline and picture');
  }));

  await test('no-picture: a note instead of the picture, and no reference to one', () => withPage(context, fixture('no-picture'), async page => {
    equal(await page.locator('#picture .empty').textContent(), 'No preview picture', 'note');
    equal(await page.locator('#pictureCard .toolbar').isVisible(), false, 'background choice shown');
    const sources = await page.$$eval('img', images => images.map(image => image.getAttribute('src')));
    equal(sources.filter(source => source && source.startsWith('cid:')), [], 'cid: addresses');
    const state = await pageState(page);
    equal([state.fonts.shown, state.colors.shown], [true, true], 'sections');
  }));

  await test('single: one self-contained file, every image inline, the same page', () => {
    const folder = path.join(options.fixtures, 'single.ai.single');
    equal(fs.readdirSync(folder), ['single.ai.html'], 'files written');
    return withPage(context, path.join(folder, 'single.ai.html'), async page => {
      const requests = [];
      page.on('request', request => requests.push(request.url()));
      await page.reload({ waitUntil: 'load' });
      equal(requests.filter(url => !url.startsWith('data:')).map(url => url.replace(/^.*\//, '')), ['single.ai.html'], 'files read');
      const sources = await page.$$eval('img', images => images.map(image => image.getAttribute('src')));
      equal(sources.filter(source => !source.startsWith('data:image/png;base64,')), [], 'addresses that are not inline');
      const state = await pageState(page);
      equal([state.fonts.rows, state.images.rows, state.colors.rows, state.segment], [3, 2, 10, ['Plate']], 'rows');
      const images = await imagesLoaded(page, 'img');
      for (const image of images) check(image.ok, `an image did not load: ${image.title}`);
    });
  });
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
  return counts;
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
        // The summary counts what the sections list; a list the document says nothing of (null in
        // vistrel info) is unknown, said so, and never "No fonts".
        const summary = await summaryOf(page);
        const counts = listedCounts(documentName);
        const lists = [['fonts', 'sectionFonts', 'fonts', 'font'], ['images', 'sectionImages', 'links', 'link'],
          ['colors', 'sectionColors', 'swatches', 'swatch']];
        for (const [key, id, words, word] of lists) {
          const rows = state[key].shown ? state[key].rows : 0;
          const unknown = counts && counts[key] === null;
          const none = unknown ? `No ${word} list in this document` : `No ${words}`;
          const part = rows ? summary.find(([, href]) => href === `#${id}`) : summary.find(([text]) => text === none);
          check(part, `no summary part "${rows ? rows + ' ' + words : none}": ${JSON.stringify(summary)}`);
          if (rows) equal(parseInt(part[0], 10), rows, `summary of ${words}`);
        }
        if (counts) {
          for (const key of ['fonts', 'images', 'colors']) {
            if (counts[key] !== null) equal(state[key].shown ? state[key].rows : 0, counts[key], `${key} rows against vistrel info`);
          }
        }
      }));
  }
}

// The page strip of documents of several pages: every page in order, each picture loaded and shown at
// its size; a page without a picture listed in words; the strip reached with the keyboard, with a
// visible focus, in light and dark.
async function pageStripTests(browser) {
  if (!options.corpus) return;
  const strips = [['Artboards.ai', ['Page 1', 'Page 2', 'Page 3'], 0], ['Spreads.indd', ['Page 1', 'Page 2', 'Page 3'], 0],
    ['SpreadsGap.indd', ['Page 1', 'Page 3'], 1]];
  for (const [document, alts, missing] of strips) {
    const file = path.join(options.corpus, `${document}.qlpreview`, 'Preview.html');
    if (!fs.existsSync(file)) continue;
    for (const colorScheme of ['light', 'dark']) {
      for (const deviceScale of [1, 2]) {
        const context = await browser.newContext({ colorScheme, deviceScaleFactor: deviceScale, viewport: { width: 1280, height: 900 } });
        await test(`pages ${document} (${colorScheme} ${deviceScale}x): every page in order, loaded, reached with the keyboard`, () =>
          withPage(context, file, async page => {
            const shown = await page.$$eval('#pageStrip img', images => images.map(image => ({
              alt: image.alt, loaded: image.complete && image.naturalWidth > 0,
              width: image.getBoundingClientRect().width, declared: Number(image.getAttribute('width')) })));
            equal(shown.map(image => image.alt), alts, 'pages in the strip');
            for (const image of shown) {
              check(image.loaded, `${image.alt} did not load`);
              check(Math.abs(image.width - image.declared) <= 1, `${image.alt} shown ${image.width} CSS px wide, drawn for ${image.declared}`);
            }
            equal(await page.$$eval('#pageStrip .noPicture', items => items.length), missing, 'pages listed without a picture');
            // The summary line starts with the pages, a link to the strip.
            const [first] = await summaryOf(page);
            check(first && /^3 pages\b/.test(first[0]) && first[1] === '#pageStrip', `summary starts with ${JSON.stringify(first)}`);
            // From the top of the page, Tab reaches the strip.
            let focused = null;
            for (let step = 0; step < 20 && !focused; step++) {
              await page.keyboard.press('Tab');
              focused = await page.evaluate(() => {
                const element = document.activeElement;
                if (!element || !element.closest('#pageStrip')) return null;
                const style = getComputedStyle(element);
                const parse = text => (/rgba?\(([^)]*)\)/.exec(text) || [null, '0,0,0'])[1].split(/[\s,\/]+/).filter(Boolean).map(Number);
                const luminance = color => color.slice(0, 3).reduce((sum, value, index) => {
                  value /= 255;
                  return sum + [0.2126, 0.7152, 0.0722][index] * (value <= 0.04045 ? value / 12.92 : Math.pow((value + 0.055) / 1.055, 2.4));
                }, 0);
                const ring = luminance(parse(style.outlineColor));
                const card = luminance(parse(getComputedStyle(document.getElementById('pageStrip')).backgroundColor));
                return { tag: element.tagName, outline: style.outlineStyle, width: parseFloat(style.outlineWidth),
                  ringContrast: (Math.max(ring, card) + 0.05) / (Math.min(ring, card) + 0.05) };
              });
            }
            check(focused, 'Tab never reached the page strip');
            if (focused) {
              check(focused.outline !== 'none' && focused.width >= 2, `the strip has no visible focus (${focused.outline} ${focused.width}px)`);
              check(focused.ringContrast >= 3, `strip focus ring at ${focused.ringContrast.toFixed(2)}:1 against its card`);
            }
            const contrast = await textContrast(page, 4.5);
            check(contrast.failures.length === 0, `text below 4.5:1:\n${contrast.failures.join('\n')}`);
          }));
        await context.close();
      }
    }
  }
}

// The ways a page is seen: light and dark, one and two device pixels per CSS pixel, wide and narrow.
const variants = [
  { name: 'light-1x', colorScheme: 'light', deviceScale: 1, width: 1280 },
  { name: 'dark-1x', colorScheme: 'dark', deviceScale: 1, width: 1280 },
  { name: 'light-2x', colorScheme: 'light', deviceScale: 2, width: 1280 },
  { name: 'dark-2x', colorScheme: 'dark', deviceScale: 2, width: 1280 },
  { name: 'light-1x-narrow', colorScheme: 'light', deviceScale: 1, width: 420 },
  { name: 'dark-2x-narrow', colorScheme: 'dark', deviceScale: 2, width: 420 },
];

function everyPage() {
  const pages = ['plates', 'colors-only', 'blank', 'no-picture'].map(name => [`fixture-${name}`, fixture(name)]);
  pages.push(['fixture-single', path.join(options.fixtures, 'single.ai.single', 'single.ai.html')]);
  if (options.corpus && fs.existsSync(options.corpus)) {
    for (const folder of fs.readdirSync(options.corpus).filter(name => name.endsWith('.qlpreview')).sort())
      pages.push([`corpus-${folder.replace(/\.qlpreview$/, '')}`, path.join(options.corpus, folder, 'Preview.html')]);
  }
  return pages;
}

// Each page in every variant, with a screenshot of each kept when asked. The lowest text contrast per
// variant is printed, for the record.
async function variantTests(browser) {
  if (options.screenshots) fs.mkdirSync(options.screenshots, { recursive: true });
  const lowest = {};
  const contexts = [];
  for (const variant of variants) {
    contexts.push(await browser.newContext({
      colorScheme: variant.colorScheme, deviceScaleFactor: variant.deviceScale, viewport: { width: variant.width, height: 900 },
    }));
  }
  for (const [name, file] of everyPage()) {
    await test(`${name}: contrast, icons, sharpness and layout in light and dark, 1x and 2x, wide and narrow`, async () => {
      const failures = [];
      for (const [index, variant] of variants.entries()) {
        try {
          await withPage(contexts[index], file, async page => {
            if (options.screenshots)
              await page.screenshot({ path: path.join(options.screenshots, `${name}-${variant.name}.png`), fullPage: true });
            const value = await pageQuality(page, variant);
            lowest[variant.name] = Math.min(lowest[variant.name] ?? Infinity, value);
          });
        } catch (error) {
          failures.push(String(error.message || error));
        }
      }
      check(failures.length === 0, failures.join('\n'));
    });
  }
  for (const context of contexts) await context.close();
  console.log(`# lowest text contrast: ${Object.entries(lowest).map(([name, value]) => `${name} ${value.toFixed(2)}:1`).join(', ')}`);
}

let browser;
try {
  browser = await chromium.launch({
    executablePath,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await fixtureTests(context);
  await corpusTests(context);
  await context.close();
  await pageStripTests(browser);
  await variantTests(browser);
} catch (error) {
  results.push({ name: 'browser', ok: false });
  console.log(`not ok - browser\n    ${error.message}`);
} finally {
  if (browser) await browser.close();
}

const passed = results.filter(result => result.ok).length;
// Failures that the calling script counted before the browser started (a document the host could not preview).
const failed = results.length - passed + Number(options['earlier-failures'] || 0);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
