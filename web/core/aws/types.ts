/** The credentials a sign-in hands to the client manager. */
export interface AwsCredentials {
  access_key_id: string;
  secret_access_key: string;
  session_token: string | null;
  region: string;
}
