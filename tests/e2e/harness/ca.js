// The run's test certificate authority and the per-host server certificates the
// proxy presents. A new CA is made for every run; its key never leaves the run's folder.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import forge from 'node-forge';

const SYSTEM_BUNDLE = '/etc/ssl/certs/ca-certificates.crt';

function rsaKeyPair() {
  // Node's key generation is native and fast; forge only signs.
  const { privateKey, publicKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
  return {
    privateKey: forge.pki.privateKeyFromPem(privateKey.export({ type: 'pkcs8', format: 'pem' })),
    publicKey: forge.pki.publicKeyFromPem(publicKey.export({ type: 'spki', format: 'pem' })),
  };
}

function serial() {
  // Positive, 16 bytes.
  return '01' + crypto.randomBytes(15).toString('hex');
}

export function createCa(dir) {
  const keys = rsaKeyPair();
  const cert = forge.pki.createCertificate();
  cert.publicKey = keys.publicKey;
  cert.serialNumber = serial();
  const now = new Date();
  cert.validity.notBefore = new Date(now.getTime() - 24 * 3600 * 1000);
  cert.validity.notAfter = new Date(now.getTime() + 7 * 24 * 3600 * 1000);
  const subject = [{ name: 'commonName', value: 'Pellmoran end-to-end test CA' }, { name: 'organizationName', value: 'pellmoran tests' }];
  cert.setSubject(subject);
  cert.setIssuer(subject);
  cert.setExtensions([
    { name: 'basicConstraints', cA: true, critical: true },
    { name: 'keyUsage', keyCertSign: true, cRLSign: true, critical: true },
    { name: 'subjectKeyIdentifier' },
  ]);
  cert.sign(keys.privateKey, forge.md.sha256.create());
  const certPem = forge.pki.certificateToPem(cert);
  fs.mkdirSync(dir, { recursive: true });
  const certPath = path.join(dir, 'test-ca.crt');
  fs.writeFileSync(certPath, certPem);
  // The bundle that is bind-mounted over the system bundle: system roots plus ours.
  const bundlePath = path.join(dir, 'ca-bundle.crt');
  const system = fs.existsSync(SYSTEM_BUNDLE) ? fs.readFileSync(SYSTEM_BUNDLE, 'utf8') : '';
  fs.writeFileSync(bundlePath, (system.endsWith('\n') || system === '' ? system : system + '\n') + certPem);
  return { cert, keys, certPem, certPath, bundlePath };
}

export function loadCa(certPath, keyPem) {
  return { cert: forge.pki.certificateFromPem(fs.readFileSync(certPath, 'utf8')), keys: { privateKey: forge.pki.privateKeyFromPem(keyPem) } };
}

// Mints server certificates for host names on demand, all on one leaf key.
export function createHostCertificates(ca) {
  const leaf = rsaKeyPair();
  const keyPem = forge.pki.privateKeyToPem(leaf.privateKey);
  const cache = new Map();
  return function certificateFor(host) {
    let entry = cache.get(host);
    if (entry) return entry;
    const cert = forge.pki.createCertificate();
    cert.publicKey = leaf.publicKey;
    cert.serialNumber = serial();
    const now = new Date();
    cert.validity.notBefore = new Date(now.getTime() - 3600 * 1000);
    cert.validity.notAfter = new Date(now.getTime() + 7 * 24 * 3600 * 1000);
    cert.setSubject([{ name: 'commonName', value: host }]);
    cert.setIssuer(ca.cert.subject.attributes);
    cert.setExtensions([
      { name: 'basicConstraints', cA: false },
      { name: 'keyUsage', digitalSignature: true, keyEncipherment: true, critical: true },
      { name: 'extKeyUsage', serverAuth: true },
      { name: 'subjectAltName', altNames: [{ type: 2, value: host }] },
      { name: 'subjectKeyIdentifier' },
      { name: 'authorityKeyIdentifier', keyIdentifier: ca.cert.generateSubjectKeyIdentifier().getBytes() },
    ]);
    cert.sign(ca.keys.privateKey, forge.md.sha256.create());
    entry = { key: keyPem, cert: forge.pki.certificateToPem(cert) };
    cache.set(host, entry);
    return entry;
  };
}
