// The NDEF tests' go-between with npm's ndef package: one command a line on standard input, one
// answer a line on standard output; what the package prints itself goes to standard error.
// Usage: node npm-ndef.js FOLDER   (FOLDER/node_modules/ndef)
//   encode RECORDS the message's bytes in hex, as the package encodes these records; RECORDS is
//                  records joined by ';', each KIND,FIELD,... with fields in hex:
//                  uri,URI  text,TEXT,LANGUAGE  mime,TYPE,PAYLOAD  absolute,URI,PAYLOAD
//                  external,TYPE,PAYLOAD  empty  poster,MESSAGE  record,TNF,TYPE,ID,PAYLOAD
//   decode HEX     the records the package reads from these bytes
//   card FILE      the records the package reads from a raw card image, as its own helper for
//                  these cards finds the message
// Records are answered as TNF,TYPE,ID,PAYLOAD,VALUE joined by ';', in hex; VALUE is the text or
// URI the package reads from a text or URI record, '-' for other records.
'use strict';
const path = require('path');
const fs = require('fs');
const readline = require('readline');
const folder = path.resolve(process.argv[2]);
const ndef = require(path.join(folder, 'node_modules', 'ndef'));
// The package's helper for these memory cards: the one file of its lib/ besides its ndef*.js.
const lib = path.join(folder, 'node_modules', 'ndef', 'lib');
const cardHelper = require(path.join(lib, fs.readdirSync(lib).find((name) => name.endsWith('.js') && !name.startsWith('ndef'))));

console.log = (...words) => process.stderr.write(words.join(' ') + '\n');

const bytes = (hex) => Array.from(Buffer.from(hex, 'hex'));
const text = (hex) => Buffer.from(hex, 'hex').toString('utf8');
const hex = (data) => Buffer.from(data).toString('hex').toUpperCase();

function record(request) {
  const [kind, ...fields] = request.split(',');
  switch (kind) {
    case 'uri': return ndef.uriRecord(text(fields[0]));
    case 'text': return ndef.textRecord(text(fields[0]), text(fields[1]));
    case 'mime': return ndef.mimeMediaRecord(text(fields[0]), bytes(fields[1]));
    case 'absolute': return ndef.absoluteUriRecord(text(fields[0]), bytes(fields[1]));
    case 'external': return ndef.record(ndef.TNF_EXTERNAL_TYPE, text(fields[0]), [], bytes(fields[1]));
    case 'empty': return ndef.emptyRecord();
    case 'poster': return ndef.smartPoster(bytes(fields[0]));
    case 'record': return ndef.record(Number(fields[0]), bytes(fields[1]), bytes(fields[2]), bytes(fields[3]));
    default: throw new Error('unknown record kind ' + kind);
  }
}

function describe(records) {
  return records.map((r) => [r.tnf, hex(Buffer.from(r.type, 'utf8')), hex(r.id), hex(r.payload),
    r.value === undefined ? '-' : hex(Buffer.from(r.value, 'utf8'))].join(',')).join(';');
}

const lines = readline.createInterface({input: process.stdin});
lines.on('line', (line) => {
  const space = line.indexOf(' ');
  const command = line.slice(0, space);
  const argument = line.slice(space + 1);
  let answer;
  try {
    if (command === 'encode') {
      answer = hex(ndef.encodeMessage(argument.split(';').map(record)));
    } else if (command === 'decode') {
      answer = describe(ndef.decodeMessage(bytes(argument)));
    } else if (command === 'card') {
      answer = describe(ndef.decodeMessage(cardHelper.getNdefData(fs.readFileSync(argument))));
    } else {
      answer = 'error unknown command ' + command;
    }
  } catch (e) {
    answer = 'error ' + e.message;
  }
  process.stdout.write(answer + '\n');
});
