// What the viewer's tests read from the native reference programs
// (viewer_reference.cpp, preset_reference.cpp beside this file).
import { execFileSync } from 'node:child_process';

// The "KEY VALUE" lines a reference program prints, as an object of
// strings.
export function keyValues(program, args) {
  const out = execFileSync(program, args, { encoding: 'utf8' });
  return Object.fromEntries(out.trim().split('\n').map((line) => line.split(' ')));
}

// viewer_reference --analysis RECORD_HEX: the native linear analysis,
// { grid: { pattern, max_dt, ... }, line: { ... } } as numbers.
export function nativeAnalysis(reference, recordHex) {
  const out = execFileSync(reference, ['--analysis', recordHex], { encoding: 'utf8' });
  const result = { grid: {}, line: {} };
  for (const line of out.trim().split('\n')) {
    const [where, key, value] = line.split(' ');
    result[where][key] = Number(value);
  }
  return result;
}
