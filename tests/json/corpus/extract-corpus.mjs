// Writes every case of the corpus as a UTF-8 file: the parsing cases under their own names
// (y_ must be accepted, n_ must be refused, i_ either), the transform cases prefixed "t_".
import {writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {pathToFileURL} from 'node:url';

const [, , moduleFile, out] = process.argv;
const {parsing, transform} = await import(pathToFileURL(moduleFile).href);
for (const {name, input} of parsing) {
  writeFileSync(join(out, name), input, 'utf8');
}
for (const {name, input} of transform) {
  writeFileSync(join(out, `t_${name}`), input, 'utf8');
}
console.log(`${parsing.length + transform.length} corpus files written to ${out}`);
