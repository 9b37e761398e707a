// 64-bit FNV-1a over bytes, as the native tests hash the planes, in two
// 32-bit halves (the prime is 2^40 + 0x1B3).  Returns 16 hex digits.
export class Fnv1a64 {
  constructor() {
    this.hi = 0xcbf29ce4;
    this.lo = 0x84222325;
  }

  add(bytes) {
    let hi = this.hi, lo = this.lo;
    for (let i = 0; i < bytes.length; ++i) {
      lo = (lo ^ bytes[i]) >>> 0;
      const low = lo * 0x1b3;                      // below 2^41: exact
      const carry = Math.floor(low / 0x100000000);
      hi = (Math.imul(hi, 0x1b3) + carry + (lo << 8)) >>> 0;
      lo = low >>> 0;
    }
    this.hi = hi;
    this.lo = lo;
    return this;
  }

  hex() {
    return this.hi.toString(16).padStart(8, '0') + this.lo.toString(16).padStart(8, '0');
  }
}
