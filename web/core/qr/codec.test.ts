import jsQR from 'jsqr';
import { deflateRawSync, deflateSync as zlibDeflate, inflateRawSync, inflateSync as zlibInflate } from 'node:zlib';
import { create } from 'qrcode';
import { describe, expect, it } from 'vitest';
import { decodeQrText, encodeQrText } from './codec';
import { QR_OPTIONS, qrSegments } from './qrImage';

const profiles = [
  {
    aws_access_key_id: 'AKIDEXAMPLE',
    aws_secret_access_key: 'example/secret+key',
    profile: 'dev',
    region: 'eu-west-1'
  },
  { profile: 'base', aws_access_key_id: 'AKIDBASE', note: 'Grüße – ☃' }
];

function payloadBytes(text: string): Buffer {
  return Buffer.from(text.slice('zlib:'.length), 'base64');
}

describe('encodeQrText', () => {
  it('is the prefix and padded standard base64 of raw DEFLATE over the compact JSON', () => {
    const text = encodeQrText(profiles);
    expect(text.startsWith('zlib:')).toBe(true);
    const b64 = text.slice(5);
    expect(b64).toMatch(/^[A-Za-z0-9+/]+={0,2}$/);
    expect(b64.length % 4).toBe(0);
    // Another implementation reads it as raw DEFLATE; it carries no zlib header.
    const json = inflateRawSync(payloadBytes(text)).toString('utf8');
    expect(json).toBe(JSON.stringify(profiles));
    expect(() => zlibInflate(payloadBytes(text))).toThrow();
  });

  it('keeps the order of the keys as given', () => {
    const text = encodeQrText([{ region: 'x', profile: 'p', aws_access_key_id: 'k' }]);
    expect(inflateRawSync(payloadBytes(text)).toString('utf8')).toBe('[{"region":"x","profile":"p","aws_access_key_id":"k"}]');
  });
});

describe('decodeQrText', () => {
  it.each([
    ['its own output', encodeQrText(profiles), profiles],
    ['raw DEFLATE of another compressor', 'zlib:' + deflateRawSync(Buffer.from(JSON.stringify(profiles))).toString('base64'), profiles],
    ['plain JSON of a list', JSON.stringify(profiles), profiles],
    ['plain JSON of a key object', '{"access_key_id":"AKID"}', { access_key_id: 'AKID' }],
    ['an invalid UTF-8 sequence as the replacement character', 'zlib:' + deflateRawSync(Buffer.from([0x22, 0xff, 0x22])).toString('base64'), '\uFFFD']
  ])('reads %s', (_, text, expected) => {
    expect(decodeQrText(text)).toEqual(expected);
  });

  it.each([
    ['a zlib stream with its header', 'zlib:' + zlibDeflate(Buffer.from(JSON.stringify(profiles))).toString('base64')],
    ['bad base64', 'zlib:@@not base64@@'],
    ['a truncated DEFLATE stream', 'zlib:' + deflateRawSync(Buffer.from(JSON.stringify(profiles))).subarray(0, 20).toString('base64')],
    ['invalid JSON', '{"aws_access_key_id": '],
    ['an empty payload', 'zlib:']
  ])('fails on %s', (_, text) => {
    expect(() => decodeQrText(text)).toThrow();
  });
});

/** Draws a QR code's modules as an RGBA frame, quiet zone included, as a camera would see it. */
function frame(text: string, scale: number) {
  const { modules } = create(qrSegments(text), QR_OPTIONS);
  const margin = QR_OPTIONS.margin;
  const side = (modules.size + 2 * margin) * scale;
  const data = new Uint8ClampedArray(side * side * 4).fill(255);
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) {
      const mx = Math.floor(x / scale) - margin;
      const my = Math.floor(y / scale) - margin;
      const dark = mx >= 0 && my >= 0 && mx < modules.size && my < modules.size && modules.get(my, mx);
      if (dark) data.fill(0, (y * side + x) * 4, (y * side + x) * 4 + 3);
    }
  }
  return { data, side };
}

describe('the exported QR code', () => {
  it('is read back by a camera-frame decoder into the same profiles', () => {
    const text = encodeQrText(profiles);
    const { data, side } = frame(text, 4);
    const read = jsQR(data, side, side);
    expect(read?.data).toBe(text);
    expect(decodeQrText(read!.data)).toEqual(profiles);
  });

  it('uses error-correction level M in the smallest version that holds the text', () => {
    const text = encodeQrText(profiles);
    const qr = create(qrSegments(text), QR_OPTIONS);
    expect(qr.errorCorrectionLevel.bit).toBe(0); // M
    expect(() => create(qrSegments(text), { ...QR_OPTIONS, version: qr.version - 1 })).toThrow();
  });

  it('reports a payload too large for any version', () => {
    expect(() => create(qrSegments('x'.repeat(3000)), QR_OPTIONS)).toThrow(/too big/);
  });
});
