// Reads a DWG with the WebAssembly DWG reader of the npm package
// "@mlightcad/libredwg-web" and writes its database as JSON, for the
// editor's DWG reading route, which builds the DXF drawing from it:
//
//   node dwg2dxf.mjs IN.dwg OUT.json
//
// The first line on standard output is "OK src=... format=json bytes=... status=..."
// once OUT.json is written, else "READ_FAILED message" or "WRITE_FAILED message".
// Exit 0 only with OUT.json written; 1 when the DWG could not be read, 2 when
// the JSON could not be written, 3 when the reader itself is missing or
// broken, 64 for a wrong command line. Without output, what the reader said
// goes to standard error. "status" is the reader's error bits (0 when it
// read everything; minor problems such as a wrong checksum leave a drawing).
import { readFile, writeFile } from 'node:fs/promises';
import { setFlagsFromString } from 'node:v8';

const PACKAGE = new URL('./node_modules/@mlightcad/libredwg-web/', import.meta.url);
// The reader reads this name in its in-memory file system.
const MEMORY_DWG = 'in.dwg';
// Error bits from this one up mean the reader could not make a drawing.
const CRITICAL_ERROR = 128;
const ERROR_BITS = ['WRONGCRC', 'NOTYETSUPPORTED', 'UNHANDLEDCLASS', 'INVALIDTYPE', 'INVALIDHANDLE', 'INVALIDEED',
  'VALUEOUTOFBOUNDS', 'CLASSESNOTFOUND', 'SECTIONNOTFOUND', 'PAGENOTFOUND', 'INTERNALERROR', 'INVALIDDWG', 'IOERROR',
  'OUTOFMEM'];

const EXIT_READ = 1;
const EXIT_WRITE = 2;
const EXIT_SETUP = 3;
const EXIT_USAGE = 64;

// Node's file errors under the exception names the reading route explains.
const ERROR_NAMES = {
  ENOENT: 'FileNotFoundException',
  EACCES: 'UnauthorizedAccessException',
  EPERM: 'UnauthorizedAccessException',
  EBUSY: 'IOException',
  EIO: 'IOException',
  ENOSPC: 'IOException',
  EISDIR: 'IOException',
  ENOMEM: 'OutOfMemoryException',
};

// What the converter said; it can say thousands of lines about a damaged
// file, of which standard error gets the last ones.
const messages = [];
const note = (text) => messages.push(String(text));
const MESSAGES_SHOWN = 50;

function describe(error) {
  if (error && ERROR_NAMES[error.code]) return `${ERROR_NAMES[error.code]}: ${error.message}`;
  // The WebAssembly memory running out shows up as an abort or a failed grow.
  const text = error instanceof Error ? `${error.name}: ${error.message}` : String(error?.message ?? error);
  if (/\bOOM\b|out of memory|Cannot enlarge memory|WebAssembly\.Memory/i.test(text)) {
    return `OutOfMemoryException: ${text}`;
  }
  return text;
}

// Ends the run: the protocol line on standard output, what the converter
// said on standard error when nothing was made. Both are pipes or files,
// which Node writes synchronously, so nothing is lost by exiting here.
function finish(code, line) {
  if (line) process.stdout.write(`${line.replace(/[\r\n]+/g, ' ')}\n`);
  if (code !== 0 && messages.length > 0) {
    const left_out = messages.length - MESSAGES_SHOWN;
    const shown = left_out > 0 ? [`(${left_out} earlier lines left out)`, ...messages.slice(-MESSAGES_SHOWN)] : messages;
    process.stderr.write(`${shown.join('\n')}\n`);
  }
  process.exit(code);
}


// The names of the reader's error bits, "INVALIDDWG|IOERROR".
function error_names(status) {
  return ERROR_BITS.filter((_, bit) => status & (1 << bit)).join('|') || String(status);
}

// The database as JSON: 64-bit numbers as text, numbers JSON cannot hold as
// null, and the preview picture left out (the drawing is built from the rest).
// Text decoded from a damaged or mislabelled code page can hold halves of
// UTF-16 pairs, which no JSON reader takes: they become U+FFFD.
function database_json(db) {
  const { thumbnailImage, ...rest } = db;
  return JSON.stringify(rest, (key, value) => {
    if (typeof value === 'bigint') return value.toString();
    if (typeof value === 'number' && !Number.isFinite(value)) return null;
    if (typeof value === 'string') return value.toWellFormed ? value.toWellFormed() : value;
    if (ArrayBuffer.isView(value)) return Array.from(value);
    return value;
  });
}

// Before 2007 a DWG holds text in its code page, yet the reader takes a
// MULTILEADER's text as UTF-16, two bytes to a character: "LEADER" arrives as
// three CJK characters. The bytes are taken back out of the characters and
// read in the drawing's code page (the decoder the reader made for it).
function text_from_byte_pairs(text, decoder) {
  if (typeof text !== 'string' || text.length === 0) return text;
  const bytes = [];
  for (const unit of text) {
    const code = unit.codePointAt(0);
    if (code > 0xffff) return text;
    for (const byte of [code & 0xff, code >> 8]) {
      if (byte !== 0) bytes.push(byte);
    }
  }
  if (decoder) return decoder.decode(Uint8Array.from(bytes));
  // Without the code page only plain ASCII can be told.
  return bytes.every((byte) => byte >= 0x20 && byte <= 0x7e) ? String.fromCharCode(...bytes) : text;
}

function repair_multileader_text(db, decoder) {
  for (const record of db.tables?.BLOCK_RECORD?.entries ?? []) {
    for (const entity of record.entities ?? []) {
      if (entity.type !== 'MULTILEADER') continue;
      entity.textContent = text_from_byte_pairs(entity.textContent, decoder);
      for (const attribute of entity.blockAttributes ?? []) {
        attribute.text = text_from_byte_pairs(attribute.text, decoder);
      }
    }
  }
}

// Parts of other entities, which their owner hands over with itself.
const SUB_ENTITIES = new Set(['VERTEX_2D', 'VERTEX_3D', 'VERTEX_MESH', 'VERTEX_PFACE', 'VERTEX_PFACE_FACE', 'SEQEND',
  'ATTRIB', 'BLOCK', 'ENDBLK']);

// The entities the reader read but its database does not hold (kinds it
// cannot convert, such as polyface and polygon meshes), counted by kind, so
// that the editor can say what the drawing lost.
function entities_not_converted(db, data, types) {
  const held = new Set();
  for (const record of db.tables?.BLOCK_RECORD?.entries ?? []) {
    for (const entity of record.entities ?? []) held.add(entity.handle);
  }
  const entity_supertype = types.Dwg_Object_Supertype.DWG_SUPERTYPE_ENTITY;
  const counts = {};
  const objects = library.dwg_get_num_objects(data);
  for (let i = 0; i < objects; i++) {
    const object = library.dwg_get_object(data, i);
    if (!object || library.dwg_object_get_supertype(object) !== entity_supertype) continue;
    const type = library.dwg_object_get_fixedtype(object);
    const name = String(types.Dwg_Object_Type_Inverted[type] ?? `TYPE_${type}`).replace(/^DWG_TYPE_/, '');
    if (SUB_ENTITIES.has(name)) continue;
    const handle = library.dwg_object_get_handle_object(object)?.value;
    if (handle === undefined || held.has(handle.toString(16).toUpperCase())) continue;
    counts[name] = (counts[name] ?? 0) + 1;
  }
  return counts;
}

const args = process.argv.slice(2);
if (args.length !== 2) {
  process.stderr.write('usage: node dwg2dxf.mjs IN.dwg OUT.json\n');
  process.exit(EXIT_USAGE);
}
const [input, output] = args;

let source;
try {
  source = await readFile(input);
} catch (error) {
  finish(EXIT_READ, `READ_FAILED ${describe(error)}`);
}
const code = source.subarray(0, 6).toString('latin1');
const src = /^AC\d{4}$/.test(code) ? code : '';

// One drawing is read and the process ends: compiling the reader only with
// the engine's baseline compiler, without the optimising one behind it, reads
// a drawing in about half the time and processor time. An engine that does not
// know the flag ignores it.
setFlagsFromString('--liftoff-only');

let reader;
let library;
let types;
try {
  const wasmBinary = await readFile(new URL('wasm/libredwg-web.wasm', PACKAGE));
  const { LibreDwg, createModule, Dwg_Object_Supertype, Dwg_Object_Type_Inverted } =
    await import(new URL('dist/libredwg-web.js', PACKAGE).href);
  types = { Dwg_Object_Supertype, Dwg_Object_Type_Inverted };
  reader = await createModule({ wasmBinary, print: note, printErr: note });
  library = LibreDwg.createByWasmInstance(reader);
} catch (error) {
  // Plain words: the exception names above are about the drawing's file.
  note(`the DWG reader package cannot be loaded: ${error?.message ?? error}`);
  finish(EXIT_SETUP, '');
}

let status = 0;
let json;
try {
  reader.FS.writeFile(MEMORY_DWG, source);
  const read = reader.dwg_read_file(MEMORY_DWG);
  status = read.error;
  if (status >= CRITICAL_ERROR) {
    finish(EXIT_READ, `READ_FAILED InvalidDwgException: the DWG reader stopped with ${error_names(status)} (status ${status})`);
  }
  const db = library.convert(read.data);
  if (src && src < 'AC1021') repair_multileader_text(db, library.decoder);
  try {
    db.readerLeftOut = entities_not_converted(db, read.data, types);
  } catch (error) {
    // The count is a report; the drawing does not depend on it.
    note(`the entities the reader did not convert could not be counted: ${error?.message ?? error}`);
  }
  json = database_json(db);
  library.dwg_free(read.data);
} catch (error) {
  // A trap, an abort or an exit() inside the reader.
  finish(EXIT_READ, `READ_FAILED ${describe(error)}`);
}

try {
  await writeFile(output, json);
} catch (error) {
  finish(EXIT_WRITE, `WRITE_FAILED ${describe(error)}`);
}
const fields = [src && `src=${src}`, 'format=json', `bytes=${Buffer.byteLength(json)}`, `status=${status}`];
finish(0, `OK ${fields.join(' ')}`);
