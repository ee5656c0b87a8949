// Window pictures from the test X server: xwd's dump read into RGB, saved as
// PNG for the test output and as PGM for zbarimg.
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import zlib from "node:zlib";

// The window's picture as { width, height, rgb }.
export function grabWindow(display, windowId) {
  const dump = execFileSync("xwd", ["-display", display, "-id", String(windowId), "-silent"], {
    maxBuffer: 64 * 1024 * 1024,
  });
  const field = (i) => dump.readUInt32BE(i * 4);
  const headerSize = field(0);
  const width = field(4), height = field(5);
  const byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12), ncolors = field(19);
  if (bitsPerPixel !== 32) throw new Error(`xwd: ${bitsPerPixel} bits per pixel`);
  const data = headerSize + ncolors * 12;
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const p = data + y * bytesPerLine + x * 4;
      const v = byteOrder === 0 ? dump.readUInt32LE(p) : dump.readUInt32BE(p);
      const o = (y * width + x) * 3;
      rgb[o] = (v >> 16) & 255;
      rgb[o + 1] = (v >> 8) & 255;
      rgb[o + 2] = v & 255;
    }
  }
  return { width, height, rgb };
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, body) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(body.length);
  const typed = Buffer.concat([Buffer.from(type, "ascii"), body]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(typed));
  return Buffer.concat([length, typed, crc]);
}

export function savePng(picture, path) {
  const { width, height, rgb } = picture;
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) rgb.copy(rows, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  writeFileSync(path, Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header), chunk("IDAT", zlib.deflateSync(rows)), chunk("IEND", Buffer.alloc(0)),
  ]));
}

// The QR codes zbarimg reads in the picture (empty when there is none).
export function readQrCodes(picture, path) {
  const { width, height, rgb } = picture;
  const grey = Buffer.alloc(width * height);
  for (let i = 0; i < width * height; i++) grey[i] = (rgb[i * 3] * 3 + rgb[i * 3 + 1] * 6 + rgb[i * 3 + 2]) / 10;
  writeFileSync(path, Buffer.concat([Buffer.from(`P5\n${width} ${height}\n255\n`, "ascii"), grey]));
  try {
    return execFileSync("zbarimg", ["--raw", "-q", path], { encoding: "utf8" }).split("\n").filter(Boolean);
  } catch {
    return []; // zbarimg exits 4 when it finds nothing
  }
}
