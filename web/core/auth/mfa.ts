// An MFA device is named by its ARN or, for a hardware token, by its serial.
const MFA_ARN = /^arn:aws[a-z-]*:iam::\d{12}:mfa\/[A-Za-z0-9_+=,.@-]+$/;
const HARDWARE_SERIAL = /^[A-Za-z0-9]+$/;

/** True when the MFA serial is empty or has one of the two accepted forms. */
export function isValidMfaSerial(value: string): boolean {
  const v = value.trim();
  return v === '' || MFA_ARN.test(v) || HARDWARE_SERIAL.test(v);
}
