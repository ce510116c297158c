uniform sampler2D tex;
uniform sampler2D base;
varying vec2 tc;

void main()
{
    // Turn the detail normal with the texture's direction on the screen.
    vec2 m0 = normalize(vec2(dFdx(gl_TexCoord[0].s), -dFdy(gl_TexCoord[0].s)));
    vec2 m1 = vec2(-m0.y, m0.x);
    vec4 detail = texture2D(tex, gl_TexCoord[0].st);
    vec3 d = detail.xzy * 2.0 - 1.0;
    d.x = -d.x;
    vec2 horizontal = vec2(d.x, d.z);
    d.x = dot(horizontal, m0);
    d.z = dot(horizontal, m1);

    vec4 g = texture2D(base, tc);
    float baselen = g.y;
    vec3 r1 = g.xyz * 2.0 - 1.0;
    r1.y = sqrt(max(1.0 - r1.z * r1.z - r1.x * r1.x, 0.0));
    vec3 r2 = normalize(cross(vec3(1.0, 0.0, 0.0), r1));
    vec3 r0 = normalize(cross(r1, r2));
    vec3 n = normalize(r0 * d.x + r1 * d.y + r2 * d.z);
    // Keep the normal off the horizontal so that a height can be rebuilt.
    if (n.x * n.x + n.z * n.z > (126.0 / 128.0) * (126.0 / 128.0)) {
        n.y = 0.0;
        n = normalize(n) * (126.0 / 128.0);
    }
    vec3 encoded = (n + 1.0) / 2.0;
    gl_FragColor = vec4(encoded.x, baselen, encoded.z, detail.a);
}
